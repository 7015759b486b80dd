#!/usr/bin/env bash
# Checks scripts/make-test-pki.sh: a relative output folder, the files and
# their forms, the trust relations, and that a second run changes nothing.
set -euo pipefail

script=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
cd "$work"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

"$script" pki >/dev/null || fail "the script failed with a relative folder"
for f in ca.pem ca.key server_cert.pem server_key.pem client_cert.pem client_key.pem \
  client_key_traditional.pem other_ca.pem other_ca.key other_client_cert.pem other_client_key.pem \
  misnamed_server_cert.pem intermediate_ca.pem intermediate_ca.key chained_server_cert.pem; do
  [ -s "pki/$f" ] || fail "pki/$f missing or empty"
done

grep -q -- '-----BEGIN ENCRYPTED PRIVATE KEY-----' pki/client_key.pem || fail "client_key.pem is not encrypted PKCS#8"
openssl asn1parse -in pki/client_key.pem | grep -q PBKDF2 || fail "client_key.pem is not PBKDF2-protected"
openssl asn1parse -in pki/client_key.pem | grep -q hmacWithSHA256 || fail "client_key.pem does not use HMAC-SHA256"
openssl asn1parse -in pki/client_key.pem | grep -q aes-256-cbc || fail "client_key.pem is not AES-256-CBC"
grep -q '^Proc-Type: 4,ENCRYPTED' pki/client_key_traditional.pem || fail "client_key_traditional.pem is not traditional"
grep -q -- '-----BEGIN ENCRYPTED PRIVATE KEY-----' pki/other_client_key.pem || fail "other_client_key.pem is not encrypted"

for key in client_key.pem client_key_traditional.pem other_client_key.pem; do
  openssl pkey -in "pki/$key" -passin pass:Lantern58 -noout 2>/dev/null || fail "$key does not open with the pass phrase"
  if openssl pkey -in "pki/$key" -passin pass:wrong -noout 2>/dev/null; then fail "$key opens with a wrong pass phrase"; fi
done
[ "$(openssl pkey -in pki/client_key.pem -passin pass:Lantern58 -pubout)" = \
  "$(openssl x509 -in pki/client_cert.pem -noout -pubkey)" ] || fail "client_key.pem does not match client_cert.pem"
[ "$(openssl pkey -in pki/client_key_traditional.pem -passin pass:Lantern58 -pubout)" = \
  "$(openssl x509 -in pki/client_cert.pem -noout -pubkey)" ] || fail "the traditional key is another key"

openssl verify -CAfile pki/ca.pem -purpose sslserver pki/server_cert.pem >/dev/null || fail "server certificate not trusted"
openssl verify -CAfile pki/ca.pem -purpose sslclient pki/client_cert.pem >/dev/null || fail "client certificate not trusted"
if openssl verify -CAfile pki/ca.pem pki/other_client_cert.pem >/dev/null 2>&1; then fail "the other client is trusted"; fi
openssl verify -CAfile pki/other_ca.pem pki/other_client_cert.pem >/dev/null || fail "the other client is not signed by the other CA"
openssl x509 -in pki/server_cert.pem -noout -ext subjectAltName | grep -q 'DNS:localhost, IP Address:127.0.0.1' ||
  fail "server certificate lacks DNS:localhost, IP:127.0.0.1"
# The misnamed server must fail on its name alone.
openssl verify -CAfile pki/ca.pem -purpose sslserver pki/misnamed_server_cert.pem >/dev/null ||
  fail "misnamed server certificate not trusted"
if openssl verify -CAfile pki/ca.pem -verify_ip 127.0.0.1 pki/misnamed_server_cert.pem >/dev/null 2>&1; then
  fail "misnamed server certificate is valid for 127.0.0.1"
fi
# The chained server: trusted from the root through the intermediate it sends,
# and from the intermediate alone only as a partial chain.
openssl verify -CAfile pki/ca.pem -untrusted pki/chained_server_cert.pem -purpose sslserver \
  pki/chained_server_cert.pem >/dev/null || fail "chained server certificate not trusted through its intermediate"
if openssl verify -CAfile pki/intermediate_ca.pem pki/chained_server_cert.pem >/dev/null 2>&1; then
  fail "the chained server verifies against its intermediate without a partial chain"
fi
openssl verify -partial_chain -CAfile pki/intermediate_ca.pem pki/chained_server_cert.pem >/dev/null ||
  fail "the chained server is not signed by the intermediate"
openssl x509 -in pki/client_cert.pem -noout -subject | grep -q 'CN = kvl-test-client' || fail "client subject"

before=$(cat pki/*.pem pki/*.key | sha256sum)
"$script" pki >/dev/null || fail "second run failed"
[ "$before" = "$(cat pki/*.pem pki/*.key | sha256sum)" ] || fail "second run changed the PKI"

rm pki/client_key.pem
"$script" pki >/dev/null || fail "repair run failed"
[ -s pki/client_key.pem ] || fail "an incomplete folder was not completed"
[ "$(openssl pkey -in pki/client_key.pem -passin pass:Lantern58 -pubout)" = \
  "$(openssl x509 -in pki/client_cert.pem -noout -pubkey)" ] || fail "after repair, key and certificate differ"

echo "make-test-pki: 1 passed, 0 failed"
