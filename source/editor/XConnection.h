#pragma once

// The plug-in's connection to the X server, kept only while a faceplate needs it. The framework's
// VST3 wrapper opens one as soon as the plug-in is made (its message thread's first step), so a
// headless host would hold a connection it never asked for and end with the server; here it is
// closed again until a faceplate opens, and closed after the last one. While a faceplate is open,
// a server that goes away takes the faceplates' windows and the connection with it, not the host:
// Xlib's handler of lost connections (one for the process) passes every other connection on to
// the handler it replaced, and gets that back when the last faceplate closes. A host that puts a
// handler of its own over it after the faceplate opened decides alone. The standalone keeps the
// framework's own handling: it ends with its display.
namespace xconnection
{
// Closes the connection, on the message thread, once no faceplate is open there.
void closeWhileNoFaceplate();

// A faceplate opened, or closed (which closes the connection after the last).
void faceplateOpened();
void faceplateClosed();

// The faceplate's window is on the display: a server that goes away no longer ends the process.
// Message thread.
void survive();
} // namespace xconnection
