#!/usr/bin/python3
"""Stored-body search side by side with notmuch on one generated corpus.

Generates a reproducible maildir of realistic-looking plain-text mail, stores
it through the offline store (build/native/bench/body_search_compare), indexes
the same files with `notmuch new` in a temporary HOME, times the same queries
in both (notmuch in-process through its Python bindings) and prints medians
and ratios. Run by hand; needs the Debian packages notmuch and
python3-notmuch2.

    bench/body_search_vs_notmuch.py [--messages N] [--keep DIR [--searches-only]]

With --keep, a later run with the same directory and count reuses the
generated mail and notmuch's index (and the time `notmuch new` took), so the
store can be measured again without the long import; --searches-only also
keeps the store of the previous run and times only the searches.
"""
import argparse
import itertools
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TOOL = os.path.join(ROOT, "build", "native", "bench", "body_search_compare")
RUNS = 5
LIMIT = 500


def vocabulary(rng, size):
    words = set()
    while len(words) < size:
        words.add("".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(3, 10))))
    return sorted(words)


def generate(maildir, count):
    """Zipf-distributed words, a few stock phrases, headers of real mail."""
    rng = random.Random(20261216)
    words = vocabulary(rng, 30000)
    cumulative = list(itertools.accumulate(1.0 / (rank + 1) for rank in range(len(words))))
    phrases = ["thank you for your message", "please find attached", "best regards",
               "let me know if you have any questions", "see you tomorrow"]
    people = [f"{rng.choice(words)}.{rng.choice(words)}@example.org" for _ in range(500)]
    cur = os.path.join(maildir, "cur")
    for sub in ("cur", "new", "tmp"):
        os.makedirs(os.path.join(maildir, sub), exist_ok=True)
    start = 1_700_000_000
    for i in range(count):
        size = int(rng.lognormvariate(6.3, 0.8))  # bytes; median about 550
        body = []
        length = 0
        while length < size:
            if rng.random() < 0.03:
                chunk = rng.choice(phrases)
            else:
                chunk = " ".join(rng.choices(words, cum_weights=cumulative, k=rng.randint(4, 14))) + "."
            body.append(chunk)
            length += len(chunk) + 1
        stamp = time.strftime("%a, %d %b %Y %H:%M:%S +0000", time.gmtime(start + i * 60))
        subject = " ".join(rng.choices(words, cum_weights=cumulative, k=rng.randint(2, 6)))
        text = (f"From: {rng.choice(people)}\nTo: {rng.choice(people)}\nSubject: {subject}\n"
                f"Date: {stamp}\nMessage-ID: <m{i}@example.org>\nMIME-Version: 1.0\n"
                f"Content-Type: text/plain; charset=utf-8\n\n" + "\n".join(body) + "\n")
        with open(os.path.join(cur, f"{i:07d}.bench:2,S"), "w") as out:
            out.write(text)
    return words


def queries(words):
    """Per class, the same query texts for both sides (the syntax agrees)."""
    rng = random.Random(7)
    pick = lambda lo, hi, n: [words[rng.randrange(lo, hi)] for _ in range(n)]  # noqa: E731
    out = []
    out += [("common", w) for w in words[:4]]
    out += [("mid", w) for w in pick(200, 2000, 4)]
    out += [("rare", w) for w in pick(15000, 30000, 4)]
    out += [("and", f"{a} {b}") for a, b in zip(pick(0, 300, 4), pick(300, 3000, 4))]
    out += [("phrase", f'"{p}"') for p in ("best regards", "please find attached", "thank you",
                                            "see you tomorrow")]
    return out


def notmuch_side(home, maildir, query_list):
    env = dict(os.environ, HOME=home, NOTMUCH_CONFIG=os.path.join(home, ".notmuch-config"))
    timing = os.path.join(home, "new_ms")
    if os.path.exists(timing):
        with open(timing) as kept:
            new_ms = float(kept.read())
    else:
        shutil.rmtree(home, ignore_errors=True)
        os.makedirs(home)
        with open(env["NOTMUCH_CONFIG"], "w") as cfg:
            cfg.write(f"[database]\npath={maildir}\n[new]\ntags=\n[search]\nexclude_tags=\n")
        started = time.perf_counter()
        subprocess.run(["notmuch", "new", "--quiet"], env=env, check=True)
        new_ms = (time.perf_counter() - started) * 1000
        with open(timing, "w") as kept:
            kept.write(f"{new_ms}")
    os.environ.update(HOME=home, NOTMUCH_CONFIG=env["NOTMUCH_CONFIG"])
    import notmuch2  # noqa: E402

    db = notmuch2.Database(maildir, mode=notmuch2.Database.MODE.READ_ONLY, config=notmuch2.Database.CONFIG.SEARCH)
    results = {}
    for kind, query in query_list:
        for order, sort in (("rank", notmuch2.Database.SORT.UNSORTED),
                            ("date", notmuch2.Database.SORT.NEWEST_FIRST)):
            runs = []
            for _ in range(RUNS):
                started = time.perf_counter()
                hits = 0
                for message in db.messages(query, sort=sort, exclude_tags=[]):
                    _ = message.messageid
                    hits += 1
                    if hits == LIMIT:
                        break
                runs.append((time.perf_counter() - started) * 1000)
            results[(query, order)] = (statistics.median(runs), hits)
    return new_ms, results


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--messages", type=int, default=100_000)
    parser.add_argument("--keep", help="work directory to keep (default: a temporary one)")
    parser.add_argument("--searches-only", action="store_true", help="search the kept store again, store nothing")
    args = parser.parse_args()
    if args.searches_only and not args.keep:
        sys.exit("--searches-only needs --keep")
    if not os.access(TOOL, os.X_OK):
        sys.exit(f"build {TOOL} first (cmake --build build/native --target body_search_compare)")
    if not shutil.which("notmuch"):
        sys.exit("needs the Debian packages notmuch and python3-notmuch2")
    work = args.keep or tempfile.mkdtemp(prefix="norva-search-vs-notmuch-")
    maildir = os.path.join(work, "mail")
    generated = os.path.join(work, "generated")
    if os.path.exists(generated) and open(generated).read() == str(args.messages):
        words = vocabulary(random.Random(20261216), 30000)
    else:
        for stale in ("mail", "home", "generated"):
            shutil.rmtree(os.path.join(work, stale), ignore_errors=True)
        words = generate(maildir, args.messages)
        with open(generated, "w") as out:
            out.write(str(args.messages))
    query_list = queries(words)
    with open(os.path.join(work, "queries.tsv"), "w") as out:
        out.writelines(f"{kind}\t{query}\n" for kind, query in query_list)

    command = [TOOL, maildir, os.path.join(work, "store"), os.path.join(work, "queries.tsv")]
    if args.searches_only:
        command.append("--searches-only")
    else:
        shutil.rmtree(os.path.join(work, "store"), ignore_errors=True)
    ours = subprocess.run(command, check=True, capture_output=True, text=True).stdout.splitlines()
    ours = [json.loads(line) for line in ours]
    store = next((o for o in ours if o["kind"] == "store"), None)
    ours_q = {(o["query"], o["order"]): (o["median_ms"], o["hits"]) for o in ours if o["kind"] == "query"}
    new_ms, theirs_q = notmuch_side(os.path.join(work, "home"), maildir, query_list)

    print(f"{args.messages} messages; load average {os.getloadavg()[0]:.1f}")
    if store:
        print(f"store: ours {store['total_ms'] / 1000:.1f} s (put median {store['median_ms']:.2f} ms, "
              f"p99 {store['p99_ms']:.2f}, max {store['max_ms']:.1f}); notmuch new {new_ms / 1000:.1f} s; "
              f"ratio {store['total_ms'] / new_ms:.2f}")
    print(f"{'class':8} {'order':5} {'ours ms':>9} {'notmuch ms':>11} {'ratio':>6}")
    for kind in ("common", "mid", "rare", "and", "phrase"):
        for order in ("rank", "date"):
            mine = [ours_q[(q, order)][0] for k, q in query_list if k == kind]
            theirs = [theirs_q[(q, order)][0] for k, q in query_list if k == kind]
            a, b = statistics.median(mine), statistics.median(theirs)
            print(f"{kind:8} {order:5} {a:9.1f} {b:11.1f} {a / b:6.2f}")
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
