// paco's start-up on Windows. Linked straight into the program, not from a
// library, so that the C runtime sees this definition and not its own.
// The C runtime expands * and ? in the arguments, as a POSIX shell does
// before paco sees them: `paco list *.PKG` works in the Windows console too.
extern "C" {
int _dowildcard = -1;
}
