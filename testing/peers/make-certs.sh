#!/usr/bin/env bash
# Makes throw-away TLS material for the test peers in DIR (never committed):
#   ca.pem                   the test CA that the program under test trusts
#   server.pem, server.key   signed by the test CA for localhost and 127.0.0.1
#   wrong-host.pem/.key      signed by the test CA for another host name only
#   other-ca-server.pem/.key for localhost and 127.0.0.1, signed by a second CA
set -euo pipefail
dir=${1:?usage: make-certs.sh DIR}
mkdir -p "$dir"
cd "$dir"

key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }

ca() {  # name
  key "$1.key"
  openssl req -x509 -new -key "$1.key" -days 2 -subj "/CN=norva test $1" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -out "$1.pem" 2>/dev/null
}

leaf() {  # name ca san
  key "$1.key"
  openssl req -new -key "$1.key" -subj "/CN=$1" -out "$1.csr" 2>/dev/null
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$3" > "$1.ext"
  openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -days 2 \
    -extfile "$1.ext" -out "$1.pem" 2>/dev/null
  rm -f "$1.csr" "$1.ext"
}

ca ca
ca other-ca
leaf server ca "DNS:localhost,IP:127.0.0.1"
leaf wrong-host ca "DNS:mail.elsewhere.test"
leaf other-ca-server other-ca "DNS:localhost,IP:127.0.0.1"
chmod 600 ./*.key
