/*
 * Gives the fixture's shared static message log and handler their single definition.
 */
#include "win32_fixture.h"

std::vector<RecordedMessage> Win32Test::received;
std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)> Win32Test::handler;
