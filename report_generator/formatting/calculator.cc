#include "report_generator/formatting/calculator.h"

CalcResult Evaluate(const char*, CalcVariables*) { return CalcResult{}; }
std::string CalcErrorMessage(int) { return std::string(); }
double Calculate(const char* expression, int, CalcVariables* variables,
                 const CalcMessageSink&) {
  return Evaluate(expression, variables).value;
}
