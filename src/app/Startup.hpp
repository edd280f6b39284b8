#pragma once
// The program's entry point: command line, option database, start-up message, main window and
// the event loop, which a console interrupt ends with "Bye" and status 0.

#include <string>

#include "tk/Interp.hpp"
#include "tk/Window.hpp"

namespace quarvel {

// The start-up message's text: a cyclist, the product name and version, credits, "Loading...".
std::string startupText();

// Shows the start-up message filling the root window, sized 300x180 and centred on the screen,
// and draws it at once. Returns the message widget.
tk::Window showStartupMessage(tk::Interp& interp);

// Reads the option database file chosen by optionDatabaseFile(); every failure is ignored.
void readOptionDatabase(tk::Interp& interp);

// The whole program; returns its exit status.
int quarvelMain(int argc, char** argv);

}  // namespace quarvel
