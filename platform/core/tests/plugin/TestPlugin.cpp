// A plugin for the plugin loader's tests: one entry point with a known answer.
extern "C" __attribute__((visibility("default"))) int farvox_test_plugin_answer() {
    return 42;
}
