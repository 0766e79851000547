/*
 * Brings a live widget tree up to date from a freshly built one while keeping the live widgets
 * that still have a counterpart. reconcileLayout empties both layouts, pairs their items in order,
 * and refills the live one in the fresh order. A paired widget takes over its counterpart's state
 * through takeState, which reconciles the widget's own layout in turn, so the two functions
 * recurse down the tree. Fresh items without a usable partner move into the live layout, and live
 * items left over are deleted. Button actions travel in a ControlActions child of the button, so
 * they must be set with onClicked or onToggled for the button to be kept.
 */
#include "app/onboarding/view/LayoutReconciler.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QLabel>
#include <QMetaMethod>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <typeinfo>
#include <utility>
#include <vector>

namespace farvox::onboarding::view {

namespace {

// Qt's own classes whose whole state is taken over below; any other class takes its own look
// (TakesLook) or is replaced.
bool isPlainQtClass(const QWidget& widget) {
    // Compares the exact dynamic type, where qobject_cast would also accept subclasses. A subclass
    // may hold state that the functions below know nothing of, and keeping it would leave that
    // state stale.
    const auto& type = typeid(widget);
    return type == typeid(QWidget) || type == typeid(QLabel) || type == typeid(QPushButton) ||
           type == typeid(QCheckBox) || type == typeid(QProgressBar);
}

// Accepts subclasses such as QHBoxLayout and QVBoxLayout. takeItems and put know how to read and
// restore positions for these two families.
bool isSupported(const QLayout& layout) {
    return qobject_cast<const QBoxLayout*>(&layout) != nullptr ||
           qobject_cast<const QGridLayout*>(&layout) != nullptr;
}

// What makes two widgets the same one: their class and name, and for a button what it says (two
// buttons that do different things differ in one of them).
bool sameIdentity(const QWidget& live, const QWidget& fresh) {
    // Content is not part of the identity for non-buttons: two unnamed QLabels match whatever
    // their texts, and the live one is given the new text later.
    if (typeid(live) != typeid(fresh) || live.objectName() != fresh.objectName()) {
        return false;
    }
    const auto* liveButton = qobject_cast<const QAbstractButton*>(&live);
    // The types are equal by now, so this is non-null whenever liveButton is.
    const auto* freshButton = qobject_cast<const QAbstractButton*>(&fresh);
    return liveButton == nullptr || (liveButton->text() == freshButton->text() &&
                                     live.accessibleName() == fresh.accessibleName());
}

// What a control does, held by the control so that a kept one can take the fresh one's over.
class ControlActions final : public QObject {
  public:
    // Being a child of the button ties its lifetime to the button's, and using it as the
    // connection context drops both connections when it goes.
    explicit ControlActions(QAbstractButton& button) : QObject(&button) {
        // Run from copies: the action may refresh the content, which replaces them.
        QObject::connect(&button, &QAbstractButton::clicked, this, [this] {
            // An empty function means there is nothing to run, which is also the state takeActions
            // leaves behind when the fresh control has no action.
            if (auto run = clicked) {
                run();
            }
        });
        // The action is handed the button that holds this object. After a takeover that is the
        // live button, not the fresh one the action was first set on, so an action should work on
        // its argument rather than on a captured button.
        QObject::connect(&button, &QAbstractButton::toggled, this, [this, &button](bool checked) {
            if (auto run = toggled) {
                run(button, checked);
            }
        });
    }
    // The connections above.
    static constexpr int kConnections = 2;

    std::function<void()> clicked;
    std::function<void(QAbstractButton&, bool)> toggled;
};

// Searches direct children, which is where the constructor puts the object. It has no Q_OBJECT
// macro, hence dynamic_cast. Null means no action was ever set on or handed to this control.
ControlActions* actionsOf(const QObject& control) {
    for (QObject* child : control.children()) {
        if (auto* actions = dynamic_cast<ControlActions*>(child)) {
            return actions;
        }
    }
    return nullptr;
}

// Reuses an existing object so that a button has at most one. A second one would add two more
// connections, and isConnectedOtherwise would then count 4 against an allowance of 2 and force the
// button to be replaced.
ControlActions& ensureActions(QAbstractButton& button) {
    auto* actions = actionsOf(button);
    return actions != nullptr ? *actions : *new ControlActions(button);
}

// The number of connections to the widget's own signals (those of its classes beyond QObject).
struct SignalReceivers : QObject {
    // QObject::receivers is protected. Naming it through this derived class yields a pointer to a
    // QObject member, which can then be called on an arbitrary object, so no SignalReceivers needs
    // to be created.
    static int count(const QObject& object) {
        const QMetaObject& meta = *object.metaObject();
        int total = 0;
        // Starting past QObject's own methods leaves out destroyed and objectNameChanged, whose
        // connections say nothing about what the control does.
        for (int i = QObject::staticMetaObject.methodCount(); i < meta.methodCount(); ++i) {
            const QMetaMethod method = meta.method(i);
            // A signal with default arguments is listed once more for each (clicked() beside
            // clicked(bool)); the copies count the same connections.
            if (method.methodType() == QMetaMethod::Signal &&
                (method.attributes() & QMetaMethod::Cloned) == 0) {
                // receivers expects the form the SIGNAL macro produces, a code digit followed by
                // the signature, for example "2clicked(bool)".
                const QByteArray signal =
                    QByteArray::number(QSIGNAL_CODE) + method.methodSignature();
                total += (object.*(&SignalReceivers::receivers))(signal.constData());
            }
        }
        return total;
    }
};

// Whether something other than onClicked or onToggled acts on the widget's signals: a closure
// that a kept widget could not take over.
bool isConnectedOtherwise(const QWidget& widget) {
    // Must agree with the number of connect calls in the ControlActions constructor. A button with
    // just its actions counts 2 against 2 and passes; one further connect makes it 3 and fails; a
    // button without actions fails at its first connection.
    const int given = actionsOf(widget) != nullptr ? ControlActions::kConnections : 0;
    return SignalReceivers::count(widget) > given;
}

// The live control runs what the fresh one would have; one that had actions and is given none
// does nothing.
void takeActions(QWidget& live, QWidget& fresh) {
    // Moves the functions out of the fresh control, which is left without them.
    ControlActions* given = actionsOf(fresh);
    ControlActions* own = actionsOf(live);
    if (given == nullptr && own == nullptr) {
        return;
    }
    if (own == nullptr) {
        // Here the fresh widget has actions, so it is a button, since ensureActions accepts
        // nothing else. The live one has the same class, which makes the cast valid.
        own = &ensureActions(static_cast<QAbstractButton&>(live));
    }
    own->clicked = given != nullptr ? std::move(given->clicked) : nullptr;
    own->toggled = given != nullptr ? std::move(given->toggled) : nullptr;
}

// A layout item with its place in the layout it was taken from. Stretch applies to boxes, and the
// row, column and span fields to grids. The layout holds these values rather than the item, so
// they have to be read before the item is taken out.
struct Placed {
    QLayoutItem* item = nullptr;
    int stretch = 0;
    int row = 0;
    int column = 0;
    int rowSpan = 1;
    int columnSpan = 1;
    Qt::Alignment alignment;
};

// Empties the layout and passes its items to the caller, who must put back or delete each one. The
// widgets keep their parent widget meanwhile.
std::vector<Placed> takeItems(QLayout& layout) {
    std::vector<Placed> items;
    auto* box = qobject_cast<QBoxLayout*>(&layout);
    auto* grid = qobject_cast<QGridLayout*>(&layout);
    // Records every position first. Taking items out in this same loop would shift the indices
    // that stretch() and getItemPosition() rely on.
    for (int i = 0; i < layout.count(); ++i) {
        Placed placed;
        placed.item = layout.itemAt(i);
        placed.alignment = placed.item->alignment();
        if (box != nullptr) {
            placed.stretch = box->stretch(i);
        }
        if (grid != nullptr) {
            grid->getItemPosition(i, &placed.row, &placed.column, &placed.rowSpan,
                                  &placed.columnSpan);
        }
        items.push_back(placed);
    }
    while (layout.count() > 0) {
        layout.takeAt(0);
    }
    for (auto& placed : items) {
        // A taken sub-layout is nobody's child any more (Qt unparents it); make sure.
        if (QLayout* inner = placed.item->layout();
            inner != nullptr && inner->parent() != nullptr) {
            inner->setParent(nullptr);
        }
    }
    return items;
}

// Consumes the item: it is either placed in the layout or deleted once its widget has been. For a
// box the position is simply the end, so callers must call this in the intended order. Adding a
// widget or nested layout also moves its widgets under the layout's parent widget, if it has one.
void put(QLayout& layout, const Placed& placed, QLayoutItem* item) {
    if (auto* box = qobject_cast<QBoxLayout*>(&layout)) {
        if (QWidget* widget = item->widget()) {
            box->insertWidget(-1, widget, placed.stretch, placed.alignment);
            delete item;  // the taken wrapper; the layout made its own
        } else if (QLayout* inner = item->layout()) {
            // A nested layout is its own item, so there is no wrapper to delete.
            box->insertLayout(-1, inner, placed.stretch);
        } else {
            // insertItem takes no stretch, so it is set afterwards on the item just appended, at
            // index count() - 1.
            box->insertItem(-1, item);
            box->setStretch(box->count() - 1, placed.stretch);
        }
        return;
    }
    // What is not a box is taken to be a grid, so other layout kinds must not reach this function.
    auto& grid = static_cast<QGridLayout&>(layout);
    if (QWidget* widget = item->widget()) {
        grid.addWidget(widget, placed.row, placed.column, placed.rowSpan, placed.columnSpan,
                       placed.alignment);
        delete item;
    } else if (QLayout* inner = item->layout()) {
        grid.addLayout(inner, placed.row, placed.column, placed.rowSpan, placed.columnSpan,
                       placed.alignment);
    } else {
        grid.addItem(item, placed.row, placed.column, placed.rowSpan, placed.columnSpan,
                     placed.alignment);
    }
}

// Deletes an item and the widgets it shows. Widgets in a nested layout are children of the
// surrounding widget, not of the layout, so deleting the layout alone would leave them on screen;
// they are discarded one by one first.
void discard(QLayoutItem* item) {
    QWidget* widget = item->widget();
    if (QLayout* inner = item->layout()) {
        while (QLayoutItem* nested = inner->takeAt(0)) {
            discard(nested);
        }
    }
    // The wrapper first: it still reads its widget as it goes.
    delete item;
    delete widget;
}

// The widgets an item shows directly in its layout's widget (those of nested layouts too).
void collectWidgets(QLayoutItem* item, std::vector<QWidget*>& widgets) {
    // Does not descend into the widget's own layout, because showing the widget also shows its
    // children that were not explicitly hidden.
    if (QWidget* widget = item->widget()) {
        widgets.push_back(widget);
    } else if (QLayout* inner = item->layout()) {
        for (int i = 0; i < inner->count(); ++i) {
            collectWidgets(inner->itemAt(i), widgets);
        }
    }
}

// Copies the settings of the layout itself, not its items. Both layouts must be of the same
// family, as the casts below depend on it.
void takeLayoutState(QLayout& live, const QLayout& fresh) {
    if (live.contentsMargins() != fresh.contentsMargins()) {
        live.setContentsMargins(fresh.contentsMargins());
    }
    if (live.alignment() != fresh.alignment()) {
        live.setAlignment(fresh.alignment());
    }
    if (live.sizeConstraint() != fresh.sizeConstraint()) {
        live.setSizeConstraint(fresh.sizeConstraint());
    }
    if (auto* box = qobject_cast<QBoxLayout*>(&live)) {
        const auto& freshBox = static_cast<const QBoxLayout&>(fresh);
        box->setDirection(freshBox.direction());
        box->setSpacing(freshBox.spacing());
    }
    if (auto* grid = qobject_cast<QGridLayout*>(&live)) {
        const auto& freshGrid = static_cast<const QGridLayout&>(fresh);
        // The two spacings are copied separately because QGridLayout::spacing() returns -1 when
        // they differ.
        grid->setHorizontalSpacing(freshGrid.horizontalSpacing());
        grid->setVerticalSpacing(freshGrid.verticalSpacing());
        for (int c = 0; c < std::max(grid->columnCount(), freshGrid.columnCount()); ++c) {
            grid->setColumnStretch(c, freshGrid.columnStretch(c));
            grid->setColumnMinimumWidth(c, freshGrid.columnMinimumWidth(c));
        }
        for (int r = 0; r < std::max(grid->rowCount(), freshGrid.rowCount()); ++r) {
            grid->setRowStretch(r, freshGrid.rowStretch(r));
            grid->setRowMinimumHeight(r, freshGrid.rowMinimumHeight(r));
        }
    }
}

// Whether `live` can take over `fresh`'s state, checked before anything of it changes.
bool canTakeState(const QWidget& live, const QWidget& fresh) {
    // Checks this widget alone. Children are checked when reconcileLayout reaches them, so a child
    // that fails is replaced without costing its parent.
    if (!isPlainQtClass(live) && dynamic_cast<const TakesLook*>(&live) == nullptr) {
        return false;
    }
    const QLayout* liveLayout = live.layout();
    const QLayout* freshLayout = fresh.layout();
    // Both or neither must have a layout, since takeState reconciles the fresh layout into the
    // live one without a further null check.
    if ((liveLayout == nullptr) != (freshLayout == nullptr)) {
        return false;
    }
    if (liveLayout != nullptr &&
        (typeid(*liveLayout) != typeid(*freshLayout) || !isSupported(*liveLayout))) {
        return false;
    }
    // A buddy is a widget of the fresh content, which the live label cannot point at.
    if (const auto* label = qobject_cast<const QLabel*>(&fresh); label && label->buddy()) {
        return false;
    }
    // Checked on both sides: a foreign connection on the fresh widget would be lost with it, and
    // one on the live widget would go on running the old closure.
    if (isConnectedOtherwise(live) || isConnectedOtherwise(fresh)) {
        return false;
    }
    // Only the opacity effect is carried over.
    return fresh.graphicsEffect() == nullptr ||
           qobject_cast<const QGraphicsOpacityEffect*>(fresh.graphicsEffect()) != nullptr;
}

// Setters are mostly called on a difference, so a widget whose state did not change is not
// needlessly updated.
void takeGenericState(QWidget& live, const QWidget& fresh) {
    if (live.accessibleName() != fresh.accessibleName()) {
        live.setAccessibleName(fresh.accessibleName());
    }
    if (live.accessibleDescription() != fresh.accessibleDescription()) {
        live.setAccessibleDescription(fresh.accessibleDescription());
    }
    if (live.toolTip() != fresh.toolTip()) {
        live.setToolTip(fresh.toolTip());
    }
    // Reads the explicit setting rather than isEnabled(), which is also false when merely a parent
    // is disabled.
    const bool enabled = !fresh.testAttribute(Qt::WA_ForceDisabled);
    // The attribute is the inverse of enabled, so equal values mean a difference: a live widget
    // that is force-disabled (true) with enabled true has to be enabled.
    if (live.testAttribute(Qt::WA_ForceDisabled) == enabled) {
        live.setEnabled(enabled);
    }
    // A widget that has not been shown yet reports isHidden() too, and fresh content may well be
    // in that state. It counts as hidden only if show or hide was called on it explicitly and it
    // is hidden now.
    const bool hidden = fresh.testAttribute(Qt::WA_WState_ExplicitShowHide) && fresh.isHidden();
    if (live.isHidden() != hidden) {
        live.setVisible(!hidden);
    }
    if (live.minimumSize() != fresh.minimumSize()) {
        live.setMinimumSize(fresh.minimumSize());
    }
    if (live.maximumSize() != fresh.maximumSize()) {
        live.setMaximumSize(fresh.maximumSize());
    }
    if (live.sizePolicy() != fresh.sizePolicy()) {
        live.setSizePolicy(fresh.sizePolicy());
    }
    if (live.contentsMargins() != fresh.contentsMargins()) {
        live.setContentsMargins(fresh.contentsMargins());
    }
    // Without an explicit font, fresh.font() is just what the widget inherits where it was built,
    // which need not suit the live tree. The same goes for the palette below.
    if (fresh.testAttribute(Qt::WA_SetFont) && live.font() != fresh.font()) {
        live.setFont(fresh.font());
    }
    if (fresh.testAttribute(Qt::WA_SetPalette) && live.palette() != fresh.palette()) {
        live.setPalette(fresh.palette());
    }
    if (live.foregroundRole() != fresh.foregroundRole()) {
        live.setForegroundRole(fresh.foregroundRole());
    }
    if (live.backgroundRole() != fresh.backgroundRole()) {
        live.setBackgroundRole(fresh.backgroundRole());
    }
    if (live.styleSheet() != fresh.styleSheet()) {
        live.setStyleSheet(fresh.styleSheet());
    }
    if (live.autoFillBackground() != fresh.autoFillBackground()) {
        live.setAutoFillBackground(fresh.autoFillBackground());
    }
    if (live.focusPolicy() != fresh.focusPolicy()) {
        live.setFocusPolicy(fresh.focusPolicy());
    }
    if (live.cursor().shape() != fresh.cursor().shape()) {
        live.setCursor(fresh.cursor());
    }
    live.setAttribute(Qt::WA_TransparentForMouseEvents,
                      fresh.testAttribute(Qt::WA_TransparentForMouseEvents));
    for (const auto& name : fresh.dynamicPropertyNames()) {
        if (live.property(name) != fresh.property(name)) {
            live.setProperty(name, fresh.property(name));
        }
    }
    if (const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(fresh.graphicsEffect())) {
        auto* own = qobject_cast<QGraphicsOpacityEffect*>(live.graphicsEffect());
        if (own == nullptr) {
            // An effect object can belong to one widget only, so the live widget gets its own and
            // the opacity value is copied.
            own = new QGraphicsOpacityEffect(&live);
            live.setGraphicsEffect(own);
        }
        if (own->opacity() != effect->opacity()) {
            own->setOpacity(effect->opacity());
        }
    } else if (live.graphicsEffect() != nullptr) {
        // Qt deletes the installed effect when another or null is set.
        live.setGraphicsEffect(nullptr);
    }
}

void takeLabelState(QLabel& live, const QLabel& fresh) {
    // The format comes before the text, because setText interprets the string by the format in
    // force.
    if (live.textFormat() != fresh.textFormat()) {
        live.setTextFormat(fresh.textFormat());
    }
    if (live.text() != fresh.text()) {
        live.setText(fresh.text());
    }
    if (live.alignment() != fresh.alignment()) {
        live.setAlignment(fresh.alignment());
    }
    if (live.wordWrap() != fresh.wordWrap()) {
        live.setWordWrap(fresh.wordWrap());
    }
    if (live.margin() != fresh.margin()) {
        live.setMargin(fresh.margin());
    }
    if (live.indent() != fresh.indent()) {
        live.setIndent(fresh.indent());
    }
    if (live.textInteractionFlags() != fresh.textInteractionFlags()) {
        live.setTextInteractionFlags(fresh.textInteractionFlags());
    }
    if (live.openExternalLinks() != fresh.openExternalLinks()) {
        live.setOpenExternalLinks(fresh.openExternalLinks());
    }
    // A label shows text or a pixmap, and setting one clears the other. If the live label has a
    // pixmap and the fresh one shows nothing, both texts are empty, the setText above is skipped,
    // and the old pixmap has to be cleared here.
    const QPixmap freshPixmap = fresh.pixmap();
    if (!freshPixmap.isNull()) {
        live.setPixmap(freshPixmap);
    } else if (!live.pixmap().isNull()) {
        live.clear();
        live.setText(fresh.text());
    }
}

void takeButtonState(QAbstractButton& live, const QAbstractButton& fresh) {
    // Set without a comparison, as QIcon has no equality operator.
    live.setIcon(fresh.icon());
    if (live.iconSize() != fresh.iconSize()) {
        live.setIconSize(fresh.iconSize());
    }
    // Must precede the checked state: setChecked does nothing on a button that is not checkable.
    if (live.isCheckable() != fresh.isCheckable()) {
        live.setCheckable(fresh.isCheckable());
    }
    if (live.autoExclusive() != fresh.autoExclusive()) {
        live.setAutoExclusive(fresh.autoExclusive());
    }
    if (live.isChecked() != fresh.isChecked()) {
        // The state the model gave, not a choice of the user's: nothing acts on it. The model may
        // also choose none of a set of exclusive choices, which Qt would refuse.
        const QSignalBlocker quiet(live);
        // This is already the fresh value, set just above, and is restored afterwards. While it is
        // off, checking this button does not uncheck its siblings; a kept sibling takes its state
        // from its own counterpart.
        const bool exclusive = live.autoExclusive();
        live.setAutoExclusive(false);
        live.setChecked(fresh.isChecked());
        live.setAutoExclusive(exclusive);
    }
    if (auto* push = qobject_cast<QPushButton*>(&live)) {
        const auto& freshPush = static_cast<const QPushButton&>(fresh);
        if (push->isFlat() != freshPush.isFlat()) {
            push->setFlat(freshPush.isFlat());
        }
        if (push->autoDefault() != freshPush.autoDefault()) {
            push->setAutoDefault(freshPush.autoDefault());
        }
    }
    if (auto* box = qobject_cast<QCheckBox*>(&live)) {
        const auto& freshBox = static_cast<const QCheckBox&>(fresh);
        box->setTristate(freshBox.isTristate());
        // isChecked() is true for both checked and partially checked, so a change between these
        // two passes the comparison above unnoticed and is caught here.
        if (box->checkState() != freshBox.checkState()) {
            const QSignalBlocker quiet(box);
            box->setCheckState(freshBox.checkState());
        }
    }
}

void takeProgressState(QProgressBar& live, const QProgressBar& fresh) {
    // The range goes first because setValue ignores values outside it: going from 0..5 to 0..10
    // with value 8, setting 8 first would have no effect. A new range may also reset the current
    // value, so the value is compared afterwards.
    if (live.minimum() != fresh.minimum() || live.maximum() != fresh.maximum()) {
        live.setRange(fresh.minimum(), fresh.maximum());
    }
    if (live.value() != fresh.value()) {
        live.setValue(fresh.value());
    }
    if (live.isTextVisible() != fresh.isTextVisible()) {
        live.setTextVisible(fresh.isTextVisible());
    }
}

// False (and `live` unchanged) when it cannot.
bool takeState(QWidget& live, QWidget& fresh) {
    if (!canTakeState(live, fresh)) {
        return false;
    }
    // The widget's own look comes before the generic state, so that a refusal leaves the latter
    // untouched.
    if (auto* own = dynamic_cast<TakesLook*>(&live); own != nullptr && !own->takeLook(fresh)) {
        return false;
    }
    takeGenericState(live, fresh);
    if (auto* label = qobject_cast<QLabel*>(&live)) {
        takeLabelState(*label, static_cast<const QLabel&>(fresh));
    }
    if (auto* button = qobject_cast<QAbstractButton*>(&live)) {
        takeButtonState(*button, static_cast<const QAbstractButton&>(fresh));
    }
    if (auto* progress = qobject_cast<QProgressBar*>(&live)) {
        takeProgressState(*progress, static_cast<const QProgressBar&>(fresh));
    }
    takeActions(live, fresh);
    if (QLayout* layout = live.layout()) {
        // canTakeState has made sure that the fresh layout exists and has the same type. The
        // recursion ends at widgets without a layout.
        reconcileLayout(*layout, *fresh.layout());
    }
    return true;
}

enum class Kind { widget, layout, spacer };

Kind kindOf(QLayoutItem* item) {
    if (item->widget() != nullptr) {
        return Kind::widget;
    }
    return item->layout() != nullptr ? Kind::layout : Kind::spacer;
}

// Says whether two items may be paired. takeState can still refuse a matched pair of widgets, and
// the fresh one is then used.
bool matches(QLayoutItem* live, QLayoutItem* fresh) {
    const Kind kind = kindOf(live);
    if (kind != kindOf(fresh)) {
        return false;
    }
    switch (kind) {
        case Kind::widget:
            return sameIdentity(*live->widget(), *fresh->widget());
        case Kind::layout:
            // Layouts of an unsupported kind do not match, so a fresh one is moved over whole
            // instead of being taken apart.
            return typeid(*live->layout()) == typeid(*fresh->layout()) &&
                   isSupported(*live->layout());
        case Kind::spacer:
            return true;
    }
    return false;
}

// For each fresh item, the live item it keeps (the longest common run of matching items, in
// order), or -1.
std::vector<int> pair(const std::vector<Placed>& live, const std::vector<Placed>& fresh) {
    // longest[i][j] is the greatest number of pairs possible between live items from i on and
    // fresh items from j on. The extra row and column of zeros stand for an exhausted list. Live
    // A, B, C against fresh A, C, D gives longest[0][0] = 2 and the result 0, 2, -1: B is dropped
    // and D is new.
    const std::size_t n = live.size();
    const std::size_t m = fresh.size();
    std::vector<std::vector<int>> longest(n + 1, std::vector<int>(m + 1, 0));
    // Filled from the end, because an entry depends on those with a higher i or j.
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t j = m; j-- > 0;) {
            longest[i][j] = matches(live[i].item, fresh[j].item)
                                ? longest[i + 1][j + 1] + 1
                                : std::max(longest[i + 1][j], longest[i][j + 1]);
        }
    }
    // Fresh items that the walk skips, or that remain when the live ones run out, stay at -1.
    std::vector<int> kept(m, -1);
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < n && j < m) {
        if (matches(live[i].item, fresh[j].item) && longest[i][j] == longest[i + 1][j + 1] + 1) {
            kept[j] = static_cast<int>(i);
            ++i;
            ++j;
        } else if (longest[i + 1][j] >= longest[i][j + 1]) {
            ++i;
        } else {
            ++j;
        }
    }
    return kept;
}

}  // namespace

// Both layouts must be of the same family, box or grid. Afterwards `fresh` is empty: its unpaired
// items now belong to `live`, while the widgets whose state was taken over remain children of the
// fresh content and are the caller's to dispose of.
void reconcileLayout(QLayout& live, QLayout& fresh) {
    takeLayoutState(live, fresh);
    auto liveItems = takeItems(live);
    auto freshItems = takeItems(fresh);
    const auto kept = pair(liveItems, freshItems);
    // Indexed by live position and set only after a successful takeover, so a live widget that
    // refused is discarded at the end like an unpaired one.
    std::vector<bool> stays(liveItems.size(), false);
    std::vector<QWidget*> arrived;
    for (std::size_t j = 0; j < freshItems.size(); ++j) {
        const Placed& placed = freshItems[j];
        QLayoutItem* item = placed.item;
        if (kept[j] >= 0) {
            QLayoutItem* own = liveItems[static_cast<std::size_t>(kept[j])].item;
            bool taken = false;
            switch (kindOf(own)) {
                case Kind::widget:
                    taken = takeState(*own->widget(), *item->widget());
                    break;
                case Kind::layout:
                    // The nested layout is reconciled while detached. The put below attaches it
                    // again, which also gives its newly arrived widgets the live parent.
                    reconcileLayout(*own->layout(), *item->layout());
                    taken = true;
                    break;
                case Kind::spacer:
                    break;  // a spacer has nothing of its own: the fresh one takes its place
            }
            if (taken) {
                stays[static_cast<std::size_t>(kept[j])] = true;
                put(live, placed, own);
                // The fresh widget stays behind with the fresh content; only its wrapper goes.
                delete item;
                continue;
            }
        }
        // Collected before put, which deletes a widget's wrapper item.
        collectWidgets(item, arrived);
        put(live, placed, item);
    }
    for (std::size_t i = 0; i < liveItems.size(); ++i) {
        // Live spacers are not marked as staying either, since the fresh spacer takes their place.
        if (!stays[i]) {
            discard(liveItems[i].item);
        }
    }
    // A layout shows a widget added to a visible parent only on a later turn of Qt's own loop;
    // what arrived shows at once instead.
    for (QWidget* widget : arrived) {
        // A widget that was explicitly hidden while being built must stay hidden, so those with an
        // explicit choice are left alone.
        if (!widget->testAttribute(Qt::WA_WState_ExplicitShowHide)) {
            widget->show();
        }
    }
}

// Replaces an earlier click action rather than adding to it; an empty function removes it. A
// direct connect to the button's signals would keep it from being carried over.
void onClicked(QAbstractButton& button, std::function<void()> action) {
    ensureActions(button).clicked = std::move(action);
}

// Kept apart from the click action: setting one leaves the other as it is.
void onToggled(QAbstractButton& button, std::function<void(QAbstractButton&, bool)> action) {
    ensureActions(button).toggled = std::move(action);
}

}  // namespace farvox::onboarding::view
