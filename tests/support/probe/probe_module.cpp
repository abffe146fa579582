// A shared library the probe loads, so a process of the tests has a module of a chosen name.
extern "C" int teskar_probe_module_marker() { return 42; }
