#!/usr/bin/env bash
# Makes the demo server's TLS files once, in the folder given (scripts/run.sh uses build/demo-tls):
# ca.pem, a certificate authority of the demo's own that the launcher trusts through
# BREVANTO_CA_FILE, and server.pem with server.key, the server's certificate for the server host
# (www. and bare) and loopback, signed by it. The authority's key is thrown away once it has
# signed, so it can sign nothing else. Files already there are kept.
set -euo pipefail
dir=${1:?usage: scripts/demo-tls.sh FOLDER}
[ -s "$dir/ca.pem" ] && [ -s "$dir/server.pem" ] && [ -s "$dir/server.key" ] && exit 0
mkdir -p "$dir"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

host=${BREVANTO_SERVER_HOST:-brevanto.games}
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }
key "$work/ca.key"
openssl req -x509 -new -key "$work/ca.key" -subj "/CN=Brevanto Demo CA" -days 3650 -sha256 \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -out "$work/ca.pem"
key "$work/server.key"
openssl req -new -key "$work/server.key" -subj "/CN=www.$host" -out "$work/server.csr"
printf 'subjectAltName=DNS:www.%s,DNS:%s,DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' \
    "$host" "$host" >"$work/server.ext"
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial \
    -days 3650 -sha256 -extfile "$work/server.ext" -out "$work/server.pem" 2>/dev/null
chmod 600 "$work/server.key"
mv "$work/server.key" "$work/server.pem" "$work/ca.pem" "$dir/"
