#!/usr/bin/env python3
"""Sends a runtime package to the panel's download port, as the designer tool does.

usage: prp_send.py PORT KEYFILE MODEL NAME PACKAGE [--claim N] [--cut N]
--claim N announces N bytes instead of the package's size; --cut N sends only the first N
bytes of the package and closes. Prints the panel's one-byte answer (or "closed").
"""
import select
import socket
import struct
import sys


def main():
    port, keyfile, model, name, package = sys.argv[1:6]
    opts = sys.argv[6:]
    claim = cut = None
    for i in range(0, len(opts), 2):
        if opts[i] == "--claim":
            claim = int(opts[i + 1])
        elif opts[i] == "--cut":
            cut = int(opts[i + 1])
    with open(keyfile, "rb") as f:
        key = f.read(64)
    with open(package, "rb") as f:
        data = f.read()
    size = claim if claim is not None else len(data)
    name_bytes = name.encode("utf-8")
    head = b"TVDL" + key.ljust(64, b"0") + struct.pack("<IIH", int(model), size, len(name_bytes)) + name_bytes
    s = socket.create_connection(("127.0.0.1", int(port)), timeout=60)
    s.sendall(head)
    # A refusal comes before the panel reads the package.
    if select.select([s], [], [], 1.0)[0]:
        answer = s.recv(1)
        print(answer[0] if answer else "closed")
        return
    if cut is not None:
        s.sendall(data[:cut])
        s.close()
        print("cut")
        return
    s.sendall(data)
    answer = s.recv(1)
    print(answer[0] if answer else "closed")


if __name__ == "__main__":
    main()
