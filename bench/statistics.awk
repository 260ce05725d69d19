# The benchmark's statistics file: FILL statistics of the Bench facility,
# then the 32 statistics of the two charts (last, where a search finds them
# latest). With -v server=1, the Server texts of a real file come first.
BEGIN {
  print "# statistics for the benchmark"
  if (server) {
    print "Server.Name\tCN=Mail01/O=Acme"
    print "Server.Version\t9.0.1"
    print "Server.Users\t42"
  }
  for (i = 0; i < fill; ++i) printf "Bench.Counter%07d\t%d\n", i, (i * 7919) % 1000003
  n = split("Per1Minute Per5Minute Per1Hour Per1Day", p, " ")
  print "Tarvex.Requests.Total\t12345"
  for (i = 1; i <= n; ++i) printf "Tarvex.Requests.%s.Total\t%d\n", p[i], i * 97
  for (i = 1; i <= n; ++i) printf "Tarvex.Requests.%s.Peak\t%d.5\n", p[i], i * 7
  print "Tarvex.Command.Total\t5000"
  m = split("CreateDocument DeleteDocument EditDocument Login Navigate OpenAbout " \
            "OpenAgent OpenDatabase OpenDocument OpenElement OpenForm OpenHelp " \
            "OpenIcon OpenNavigator OpenServer OpenView ReadForm RequestCert " \
            "SaveDocument SearchSite SearchView Unknown", c, " ")
  for (i = 1; i <= m; ++i) printf "Tarvex.Command.%s\t%d\n", c[i], i * 31
}
