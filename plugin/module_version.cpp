// A what(1)-style marker: the module exports nothing but its entry, so a tool
// or a person tells a module file's release by searching its bytes for "@(#)".
extern "C" [[gnu::used]] const char KOVAModuleVersion[] = "@(#)kova-codecs " KOVA_VERSION;
