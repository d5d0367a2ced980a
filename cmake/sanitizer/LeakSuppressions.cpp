// Libraries we call keep process-wide allocations until exit (fontconfig's parsed configuration, the
// web engine and its GTK stack); LeakSanitizer would report them in every program that uses them.
// Linked once into every sanitized program.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libwebkit2gtk-4.1\nleak:libjavascriptcoregtk-4.1\nleak:libgtk-3\nleak:libgdk-3\n"
           "leak:libglib-2.0\nleak:libgobject-2.0\nleak:libgio-2.0\nleak:libfontconfig\nleak:libpango\n"
           "leak:libharfbuzz\nleak:libepoxy\nleak:libcairo\nleak:libsoup-3.0\nleak:libatk\nleak:libX11\n";
}
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
