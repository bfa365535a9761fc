#!/usr/bin/env bash
# Builds zorbdb and serves the database file given (default helpdesk.db3 in
# the working folder; created with the helpdesk schema when missing) in the
# foreground, with the sockets in the user's runtime folder. Stop it with
# Ctrl+C. The configuration in /etc/zorb is not read: every setting keeps its
# default, backups go to backups/ beside the database.
set -euo pipefail
database=${1:-helpdesk.db3}
root=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target zorbdb
if [ -z "${XDG_RUNTIME_DIR:-}" ] && [ "$(id -u)" -ne 0 ]; then
  export XDG_RUNTIME_DIR=${TMPDIR:-/tmp}/zorb-$(id -u)
  mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
fi
folder=${XDG_RUNTIME_DIR:-/run/zorb}
config=$(mktemp)
trap 'rm -f "$config"' EXIT
echo "Serving $database; the API listens on $folder/zorbdb.sock. Try:"
echo "    curl --unix-socket $folder/zorbdb.sock http://localhost/v1/health"
"$root/build/bin/zorbdb" "-database:$database" "-config:$config"
