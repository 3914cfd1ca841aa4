# shellcheck shell=bash
# Sourced by the tests that open logs in the real program: write_chart_files DIR ROWS writes
# DIR/night.csv, a night's log as --log writes it on Windows (CR LF; readings a second apart from
# midnight, drifting up 1 Hz every 10 minutes; ROWS below 86400, with a text reading, a clock set
# back and a line that is no row after the 101st), and DIR/saved.csv, three readings as Save CSV
# writes them on Linux.
write_chart_files() {
  awk -v rows="$2" 'BEGIN {
    for (i = 0; i < rows; ++i) {
      printf "2024-05-01T%02d:%02d:%02d.000+02:00,%d\r\n", int(i / 3600), int(i / 60) % 60, i % 60,
        7030000 + i % 13 + int(i / 600)
      if (i == 100) {
        printf "2024-05-01T00:01:40.500+02:00,D0P090010\r\n"
        printf "2024-05-01T00:00:00.000+02:00,7030000\r\ngarbage\r\n"
      }
    }
  }' >"$1/night.csv"
  printf '%s\n' 'seconds since 2024-05-02T09:00:00.000+02:00,reading' 0.000,7030012 0.500,7030010 \
    1.000,7030015 >"$1/saved.csv"
}
