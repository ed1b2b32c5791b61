// The shared core library is the static libraries linked whole; this unit only gives
// the target a source of its own.
