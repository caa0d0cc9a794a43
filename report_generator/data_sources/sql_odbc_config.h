// Where unixODBC finds its drivers. A fresh system without an ODBC driver
// list still runs SQL reports with the drivers this program ships a list
// for (odbc/odbcinst.ini beside the program, or
// ../share/vendrel-companions/odbc where a package installs it):
// before the first connection, when the user has not chosen a list
// (ODBCSYSINI, ODBCINSTINI unset) and the system's list does not define
// the driver that the connection string names, ODBCSYSINI is pointed at
// the shipped list. A system list that defines the driver, DSNs and other
// drivers stay as they are.
#pragma once

#include <string>
#include <string_view>

namespace sql_odbc_config {

// Decides once per process (unixODBC keeps the first list it reads).
void UseShippedDriversIfNeeded(const std::string& driver);

// Whether a driver list (odbcinst.ini text) has a section `driver`
// (braces allowed around it, case ignored).
bool DefinesDriver(std::string_view odbcinst_text, const std::string& driver);

}  // namespace sql_odbc_config
