#!/usr/bin/env bash
# The manual page devado32(3) documents every setting the library reads:
# each environment variable named in src/ has its entry under ENVIRONMENT,
# each key of Devado.ini that the library looks up is named under CONFIGURATION.
# docs/settings.md has a row for each variable and names each key.
# Usage: man_settings_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
page=$source_dir/man/devado32.3
settings=$source_dir/docs/settings.md
section() {  # NAME: the lines of the page's section NAME
  awk -v name="$1" '/^\.SH / { inside = ($2 == name) } inside' "$page"
}
status=0
variables=$(grep -rhoE '"DEVADO_[A-Z_]+"' "$source_dir/src" | tr -d '"' | sort -u)
[ -n "$variables" ] || { echo "no environment variables found in src/"; exit 1; }
for variable in $variables; do
  if ! section ENVIRONMENT | grep -qx "\.B $variable"; then
    echo "FAIL: $variable is read by the library but has no entry under ENVIRONMENT in $page"
    status=1
  fi
  if ! grep -q "^| \`$variable\`" "$settings"; then
    echo "FAIL: $variable is read by the library but has no row in $settings"
    status=1
  fi
done
keys=$(grep -rhoE 'Read(Integer|String)\("[A-Za-z]+", "[A-Za-z0-9]+"' "$source_dir/src" |
  sed -E 's/.*\("([A-Za-z]+)", "([A-Za-z0-9]+)"/\1 \2/' | sort -u)
[ -n "$keys" ] || { echo "no Devado.ini keys found in src/"; exit 1; }
while read -r ini_section key; do
  if ! section CONFIGURATION | grep -q "\b$key\b"; then
    echo "FAIL: [$ini_section] $key of Devado.ini is read by the library but not named under CONFIGURATION in $page"
    status=1
  fi
  if ! grep -q "\`$key\`" "$settings"; then
    echo "FAIL: [$ini_section] $key of Devado.ini is read by the library but not named in $settings"
    status=1
  fi
done <<<"$keys"
[ $status -eq 0 ] && echo "every setting the library reads is in $page and $settings"
exit $status
