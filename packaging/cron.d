# KerluGLINT's daily round and its bulletins, run as the door's data account
# (the system user kerluglint, in the group kerluglint that owns
# /var/opt/kerluglint). Installed as /etc/cron.d/kerluglint.
#
# --maintain: finishes what an interrupted command left, clears leftovers of
# ended processes, uploads queued scores when the board is enrolled, writes
# the score bulletins and the daily news. Add "--prune DAYS" to remove the
# players not seen for that many days (for example --prune 365).
# --bulletins every quarter of an hour keeps the daily news current.
# Times are this machine's local time; the news turns over at 00:00 UTC.
# Only problems are mailed (standard output goes to /dev/null).
SHELL=/bin/sh
PATH=/usr/games:/usr/bin:/bin

5 0 * * *     kerluglint  /usr/games/kerluglint --maintain >/dev/null
*/15 * * * *  kerluglint  /usr/games/kerluglint --bulletins >/dev/null
