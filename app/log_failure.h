#pragma once
// The operator is told when the log file cannot be written (a folder that takes no file, a file
// that may not be written, a full disk): once a run, by a message box in front that names the
// file and the system's error. Without a display the same text goes to stderr and, as every
// message box there, into the log's in-memory copy (Log...). The lines themselves are kept in
// that copy all the same. Installed on the main thread before the log starts; a report may come
// from any thread and its box is posted to the UI thread.
#include <string>

// "The log file <path> cannot be written: <error>. <program> goes on; ..."
std::string LogWriteFailureText(const std::string& program, const std::string& path,
                                const std::string& error);

// Reports the log's write failures from now on, naming the program `program`.
void ReportLogWriteFailures(const std::string& program);
