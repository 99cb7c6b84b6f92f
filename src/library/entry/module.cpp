// The shared library's own object. Everything else comes from archives, the
// load/unload entry last of all: initialisers run in link order, so the
// entry's start-up runs after every static object of the library has been
// made, and registers the shutdown after their destructors, so that it runs
// before any of them at unload and at process exit.
