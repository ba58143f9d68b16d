#pragma once

#include <exception>

// Thrown out of ZProgressTask::UpdateTask when the user cancels the progress dialog. It ends the
// task, is caught by the code that started it, and is not an error to report.
class ProgressCancelException : public std::exception {};
