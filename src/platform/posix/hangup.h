#pragma once
// Whether the program was started with SIGHUP ignored, as nohup starts a program: a hang-up of the
// terminal is then meant to leave the program, and the player it starts, running.

namespace kavuno::platform {

/// Set once, before main runs, from the disposition of SIGHUP the program was started with. The
/// exit signals leave SIGHUP ignored then, and the child's side of a start (which may only read
/// memory) keeps it ignored for the player.
extern const bool g_hangup_ignored_at_start;

}  // namespace kavuno::platform
