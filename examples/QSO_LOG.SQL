; Settings of the SQL group of QSO_SQL.TXS. A relative database
; path is taken from the working folder: give an absolute one.
[Quorvel]
ConnectionString=Driver=SQLite3;Database=QSO_LOG.DB
Command=SELECT call, printf('%-10s', call) AS call10, strftime('%d.%m.%Y', qso_date) AS qso_date, time_on, band, printf('%-5s', band) AS band5, printf('%-4s', mode) AS mode4, freq, printf('%-3s', rst_sent) AS rst3, name, points FROM qso ORDER BY id
