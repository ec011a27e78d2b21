#!/usr/bin/env python3
"""A time-stamp authority on 127.0.0.1 for the tests: answers RFC 3161
requests (what osslsigncode -ts sends) with `openssl ts -reply`, signed by a
throw-away TSA certificate it makes in FOLDER. Prints its URL, then serves
until killed.
    timestamp_server.py FOLDER
FOLDER/tsa-cert.pem is the certificate a verifier must trust for it."""
import http.server
import os
import subprocess
import sys

folder = os.path.abspath(sys.argv[1])
config = os.path.join(folder, "tsa.cnf")


def make_authority():
    with open(config, "w") as f:
        f.write(f"""[ tsa ]
default_tsa = test_tsa
[ test_tsa ]
dir = {folder}
serial = $dir/tsa-serial
crypto_device = builtin
signer_cert = $dir/tsa-cert.pem
signer_key = $dir/tsa-key.pem
signer_digest = sha256
default_policy = 1.3.6.1.4.1.4146.2.3
digests = sha1, sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = no
ess_cert_id_chain = no
ess_cert_id_alg = sha256
""")
    with open(os.path.join(folder, "tsa-serial"), "w") as f:
        f.write("01\n")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=Orvexa Test Time-Stamps",
                    "-addext", "extendedKeyUsage=critical,timeStamping",
                    "-keyout", os.path.join(folder, "tsa-key.pem"),
                    "-out", os.path.join(folder, "tsa-cert.pem")],
                   check=True, capture_output=True)


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        request = os.path.join(folder, "request.tsq")
        reply = os.path.join(folder, "reply.tsr")
        with open(request, "wb") as f:
            f.write(query)
        made = subprocess.run(["openssl", "ts", "-reply", "-config", config, "-queryfile", request,
                               "-out", reply], capture_output=True)
        if made.returncode != 0:
            self.send_error(500, made.stderr.decode(errors="replace")[:200])
            return
        body = open(reply, "rb").read()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


make_authority()
server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
print(f"http://127.0.0.1:{server.server_address[1]}", flush=True)
server.serve_forever()
