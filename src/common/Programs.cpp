#include "common/Programs.h"

#include "common/ErrorLog.h"
#include "platform/Process.h"

void StartProgram(const std::string& commandLine) {
  if (!platform::StartProcess(commandLine)) LogError("Could not start program: " + commandLine);
}
