# What `cmake --install` puts beside the two programs, so that an installed Farvox is a desktop
# application: the menu entry, its icon, the AppStream description, and the udev rule and the
# virtual microphone's sound-server drop-ins under share/farvox for the README's steps, and the
# README itself in share/doc/farvox, which the program opens as its help.
set(FARVOX_DESKTOP_ID "com.quobel.Farvox")

install(FILES "${PROJECT_SOURCE_DIR}/resources/icons/${FARVOX_DESKTOP_ID}.svg"
        DESTINATION share/icons/hicolor/scalable/apps)
install(FILES "${PROJECT_SOURCE_DIR}/resources/desktop/${FARVOX_DESKTOP_ID}.metainfo.xml"
        DESTINATION share/metainfo)
install(FILES "${PROJECT_SOURCE_DIR}/resources/udev/70-farvox-remote.rules"
              "${PROJECT_SOURCE_DIR}/resources/audio/farvox-virtual-microphone.pa"
              "${PROJECT_SOURCE_DIR}/resources/audio/farvox-virtual-microphone.conf"
        DESTINATION share/farvox)

install(FILES "${PROJECT_SOURCE_DIR}/README.md" DESTINATION share/doc/farvox)
# So that bin/Farvox of the build tree finds its help too: a link to the tree's own README.
file(MAKE_DIRECTORY "${PROJECT_BINARY_DIR}/share/doc/farvox")
file(CREATE_LINK "${PROJECT_SOURCE_DIR}/README.md" "${PROJECT_BINARY_DIR}/share/doc/farvox/README.md"
     SYMBOLIC)

# The menu entry starts <prefix>/bin/Farvox by its full path, and the prefix is only known when
# installing (`cmake --install --prefix` chooses it), so the entry is written then.
install(CODE "
set(FARVOX_DESKTOP_TEMPLATE [[${PROJECT_SOURCE_DIR}/resources/desktop/${FARVOX_DESKTOP_ID}.desktop.in]])
set(FARVOX_DESKTOP_GENERATED [[${PROJECT_BINARY_DIR}/install/${FARVOX_DESKTOP_ID}.desktop]])
")
install(SCRIPT "${PROJECT_SOURCE_DIR}/cmake/FarvoxDesktopEntry.cmake")
