#!/bin/bash
# Prints the version of the configured build tree BUILD, project()'s, as its
# generated version header holds it.
# Usage: scripts/version.sh BUILD
set -euo pipefail
header=${1:?usage: scripts/version.sh BUILD}/generated/parvello_version.h
version=$(sed -n 's/^#define PARVELLO_VERSION "\(.*\)"$/\1/p' "$header" 2>/dev/null || true)
if [[ -z $version ]]; then
    echo "version.sh: no PARVELLO_VERSION in $header: configure that build first" >&2
    exit 1
fi
printf '%s\n' "$version"
