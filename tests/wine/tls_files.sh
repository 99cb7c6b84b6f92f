#!/bin/bash
# Makes the certificates of one TLS test run with OpenSSL's tool, in DIR: a
# CA and a server certificate for localhost and 127.0.0.1 signed by it, the
# same key's certificate already expired, one for another name only, a
# second CA that signed nothing of the server's, and client certificates
# with their keys in each form the Windows backend reads (PFX with 3DES as
# older systems and Wine read it, PFX as OpenSSL 3 makes it by default, PEM
# keys in PKCS#8 and PKCS#1, certificate and key in one file) or refuses (an
# EC key in PEM or in a PFX, an encrypted PEM key, a key of another
# certificate). The CAs' keys are RSA, the server's EC. The server key's
# pin goes to DIR/pin.txt. No private key outlives the run.
# Usage: tls_files.sh DIR
set -euo pipefail
dir=$1
mkdir -p "$dir"
cd "$dir"

ec_key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }
rsa_key() { openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1" 2>/dev/null; }
# The CAs sign with RSA: Wine's crypt32 rejects an ECDSA signature whose r
# or s is shorter than the curve (about one in 128), which would refuse a
# whole run's chains now and then.
ca() {
  rsa_key "$1.key"
  openssl req -x509 -new -key "$1.key" -out "$1.pem" -days 2 -subj "/CN=$2" 2>/dev/null
}
# sign KEY OUT SUBJECT SAN DAYS: a certificate for KEY signed by the CA.
sign() {
  openssl req -new -key "$1" -subj "/CN=$3" -out "$2.csr" 2>/dev/null
  printf 'subjectAltName=%s\n' "$4" >"$2.ext"
  openssl x509 -req -in "$2.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days "$5" \
    -extfile "$2.ext" -out "$2.pem" 2>/dev/null
}
# pfx CERT KEY OUT [OPTIONS...]
pfx() {
  local cert=$1 key=$2 out=$3
  shift 3
  openssl pkcs12 -export -in "$cert" -inkey "$key" -out "$out" -passout 'pass:pfx pass' "$@"
}
legacy=(-keypbe PBE-SHA1-3DES -certpbe PBE-SHA1-3DES -macalg sha1)

ca ca "DevAdo32 Test CA"
ca other-ca "Another CA"
ec_key server.key
sign server.key server localhost "DNS:localhost,IP:127.0.0.1" 2
sign server.key expired localhost "DNS:localhost,IP:127.0.0.1" -1
sign server.key name-only elsewhere.example "DNS:elsewhere.example" 2

rsa_key client.key
sign client.key client "DevAdo32 Test Client" "DNS:client.example" 2
pfx client.pem client.key client.pfx "${legacy[@]}"
pfx client.pem client.key client-aes.pfx
openssl rsa -in client.key -traditional -out client-rsa.key 2>/dev/null
cat client.pem client.key >client-both.pem
openssl pkcs8 -topk8 -in client.key -out client-encrypted.key -passout 'pass:pem pass' 2>/dev/null
rsa_key other-rsa.key
ec_key client-ec.key
sign client-ec.key client-ec "DevAdo32 Test Client" "DNS:client.example" 2
pfx client-ec.pem client-ec.key client-ec.pfx "${legacy[@]}"

openssl pkey -in server.key -pubout -outform der 2>/dev/null | openssl dgst -sha256 -r |
  cut -d' ' -f1 >pin.txt
[[ $(wc -c <pin.txt) -eq 65 ]]
