#!/usr/bin/python3
"""Writes an API key for the first user straight into the server's SQLite database, as the
server would (an Argon2 hash of the secret part), and prints the key text.

    insert_api_key.py DATABASE_FILE
"""
import base64
import datetime
import secrets
import sqlite3
import sys

import argon2


def main():
    db = sqlite3.connect(sys.argv[1], timeout=30)
    (uid,) = db.execute('SELECT id FROM "user"').fetchone()
    key_id = secrets.token_hex(8)
    secret = base64.urlsafe_b64encode(secrets.token_bytes(40)).rstrip(b"=").decode()

    def stamp(days):
        when = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(days=days)
        return when.strftime("%Y-%m-%d %H:%M:%S.%f")

    db.execute("INSERT INTO api_keys (id, secret_hash, user_id, created_by_id, label, created_at, expires_at) "
               "VALUES (?, ?, ?, ?, 'bench', ?, ?)",
               (key_id, argon2.PasswordHasher().hash(secret), uid, uid, stamp(0), stamp(30)))
    db.commit()
    print("sk-quorvalen-" + key_id + "." + secret)


if __name__ == "__main__":
    main()
