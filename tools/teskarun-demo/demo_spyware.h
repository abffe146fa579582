#pragma once
// The spyware part of the demo machine beyond the traces of the item table: values of every kind the
// spyware backups keep, below a trace's key, and the results of a scheduled spyware run that the
// main program's page 3 shows.
#include <string>

namespace demo {

// Below the KeyWatch trace's key HKLM\SOFTWARE\KeyWatch\Settings: a multi-string of three, binary
// data and a key of its own with a string and a double word, so a removal saves a whole key tree
// and its restore brings every kind of value back. On the machine WINEPREFIX names.
void WriteDemoSpywareValues();

// InstallDir\schedule_result as a scheduled run leaves it: the traces of two demo programs that
// lie outside the user's profile (so the file fits every demo user), one line each.
void WriteDemoScheduleResult(const std::string& installDir);

}  // namespace demo
