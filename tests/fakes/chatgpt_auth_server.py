"""A fake of the vendor's OAuth token endpoint for ChatGPT sign-ins, on 127.0.0.1.

It records every form posted to /oauth/token and answers with tokens whose claims name an
account, or with what a test sets in `answer` (status and JSON body)."""
import base64
import json
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

AUTH_CLAIM = "https://api.openai.com/auth"
PROFILE_CLAIM = "https://api.openai.com/profile"


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def token(claims):
    return b64url(b'{"alg":"none"}') + "." + b64url(json.dumps(claims).encode()) + ".sig"


def access_token(account_id="acct-42", plan="plus", email="ada@example.test"):
    return token({AUTH_CLAIM: {"chatgpt_account_id": account_id, "chatgpt_plan_type": plan},
                  PROFILE_CLAIM: {"email": email}})


def id_token(name="Ada Lovelace"):
    return token({"name": name, "email": "ada@example.test"})


class FakeAuthServer:
    def __init__(self):
        self.forms = []
        self.answer = None  # (status, body) to send instead of tokens
        self.access = access_token()
        fake = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_POST(self):
                length = int(self.headers.get("Content-Length") or 0)
                form = dict(urllib.parse.parse_qsl(self.rfile.read(length).decode()))
                fake.forms.append({"path": self.path, "content_type": self.headers.get("Content-Type"), "form": form})
                if fake.answer:
                    status, body = fake.answer
                else:
                    status, body = 200, {"access_token": fake.access, "refresh_token": "refresh-" + str(len(fake.forms)),
                                         "id_token": id_token(), "expires_in": 3600, "token_type": "Bearer"}
                data = json.dumps(body).encode()
                self.send_response(status)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

        self.httpd = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.httpd.shutdown()
        self.httpd.server_close()
