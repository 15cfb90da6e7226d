// How the tools that follow Unix ways (textkart, kartgrid) end a run: their
// exit statuses, and the one call that ends it with one.
#pragma once

inline constexpr int kExitDone = 0;
inline constexpr int kExitRefused = 1;  // the input refused, nothing written
// `kartgrid diff`: the worlds compared are not the same.
inline constexpr int kExitWorldsDiffer = 1;
inline constexpr int kExitTrouble = 2;  // a usage error, or a file that could not be used
// As a shell reports a run ended by SIGINT, or by SIGTERM.
inline constexpr int kExitUserBreak = 130;
inline constexpr int kExitInterrupted = 143;

// Nothing is flushed or closed: what the run wrote is out already.
[[noreturn]] void EndTool(int code);
