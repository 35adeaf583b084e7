#!/usr/bin/env bash
# The mail server's certificates in the folder $1: a root, an intermediate, and leaves for
# mail.test signed with SHA-256 and with MD5. Keys are NAME.key.
set -euo pipefail
OPENSSL=${OPENSSL:-openssl}
cd "$1"
cat > ext.cnf <<'CNF'
[ ca ]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
[ leaf ]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:mail.test
CNF
for k in root int leaf; do $OPENSSL genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out $k.key 2>/dev/null; done
$OPENSSL req -x509 -new -key root.key -subj "/CN=Tavrel Mail Root" -days 3650 -sha256 \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" -out root.pem
sign() {  # name key issuer ext md
  $OPENSSL req -new -key "$2.key" -subj "$6" -out "$1.csr"
  $OPENSSL x509 -req -in "$1.csr" -CA "$3.pem" -CAkey "$3.key" -CAcreateserial -days 3650 -"$5" \
    -extfile ext.cnf -extensions "$4" -out "$1.pem" 2>/dev/null
}
sign int int root ca sha256 "/CN=Tavrel Mail Intermediate"
sign leaf leaf int leaf sha256 "/CN=mail.test"
sign md5leaf leaf int leaf md5 "/CN=mail.test"
