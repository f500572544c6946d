#pragma once
// The abort message and the debugger stop.

using ABORTHANDLERFN = void (*)(const char* format, ...);

// Called by SARN_abortmessage with ("%s", message); SYSTEM_abortmessage at start.
extern ABORTHANDLERFN abort_handler_fn;

// Formats the message (a null format gives the empty text) and passes it to
// abort_handler_fn.
void SARN_abortmessage(const char* format, ...);
// The default handler: prints "ERROR: <message>" on PRINT_ALERT and stops.
[[noreturn]] void SYSTEM_abortmessage(const char* format, ...);
// Stops the program through the OS panic routine.
[[noreturn]] void DEBUG_break();
// Replaces the abort handler; null restores SYSTEM_abortmessage.
void SARN_setaborthandler(ABORTHANDLERFN handler);
