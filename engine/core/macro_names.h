// The game's own names DEBUG and TEXT (the debug panel, the typewriter, a log level, a value's
// type, a fade's target) are common macros too: a port's build may pass -DDEBUG, and platform
// headers define TEXT. A header that declares or spells them sets the macros aside around its
// declarations (push_macro, #undef, pop_macro), so every includer keeps its own. A source file
// that spells them includes this header after all its other includes: for the rest of that file
// the two macros are gone. `make macro-check` builds the tree with both defined.
//
// No include guard: each inclusion sets the macros aside again.
#undef DEBUG
#undef TEXT
