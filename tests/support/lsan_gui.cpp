// Leak suppressions of the GUI test programs under LeakSanitizer: the
// caches that GTK, GLib, fontconfig, Pango, cairo and the X libraries keep
// for the process's life. Each entry names an allocating function of those
// libraries, or a library that never calls back into ours; an object that
// our code allocates itself never has one of them on its allocation path,
// so its leak is still reported (the canary test proves it).
// Exported: the sanitizer runtime looks the hook up in the program.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  // Libraries that never call back into our code may be named whole.
  return "leak:libfontconfig.so\n"
         "leak:libdbus-1.so\n"
         "leak:g_malloc\n"
         "leak:g_malloc0\n"
         "leak:g_realloc\n"
         "leak:g_slice_alloc\n"
         "leak:g_type_create_instance\n"
         "leak:FcPatternCreate\n"
         "leak:FcPatternObjectAdd\n"
         "leak:FcFontSetCreate\n"
         "leak:FcConfig\n"
         "leak:FcCharSet\n"
         "leak:FcLangSet\n"
         "leak:FcValueSave\n"
         "leak:FcStrCopy\n"
         "leak:FcInit\n"
         "leak:pango_\n"
         "leak:cairo_\n"
         "leak:_cairo_\n"
         "leak:hb_\n"
         "leak:XkbGetMap\n"
         "leak:_XimOpenIM\n"
         "leak:XrmGetStringDatabase\n"
         "leak:_XlcCreateLC\n"
         "leak:libEGL\n"
         "leak:libepoxy\n";
}
