"""The archive work of the busybox tar stand-in: -t lists, -x extracts (gzip read by
itself), -v names each member, -f ARCHIVE, -C DIR; other options (--touch, -z, -o, -m)
are taken and ignored. Members go where their names say, so an absolute name lands under
$QUILL_HOST_ROOT and "../x" beside the directory. Only the test's own tree is ever
written: a target that resolves outside $QUILL_HOST_ROOT (without a root: outside the
working directory) is not written, and the run ends with status 2."""
import os
import sys
import tarfile
import time


def fail(text, status=1):
    sys.stderr.write("tar: %s\n" % text)
    sys.exit(status)


def parse(argv):
    mode, verbose, archive, directory = None, False, None, None
    args = list(argv)
    # busybox takes the first word's letters as options even without a leading "-"
    if args and not args[0].startswith("-"):
        args[0] = "-" + args[0]
    i = 0
    while i < len(args):
        a = args[i]
        i += 1
        if a.startswith("--"):
            continue
        if not a.startswith("-"):
            continue
        letters = a[1:]
        for j, c in enumerate(letters):
            if c in "tx":
                mode = c
            elif c == "v":
                verbose = True
            elif c in "fC":
                value = letters[j + 1:] or (args[i] if i < len(args) else None)
                if not letters[j + 1:]:
                    i += 1
                if c == "f":
                    archive = value
                else:
                    directory = value
                break
    return mode, verbose, archive, directory


def listing(m):
    kind = "d" if m.isdir() else "l" if m.issym() else "h" if m.islnk() else "-"
    perms = "".join(c if m.mode & (1 << (8 - k)) else "-" for k, c in enumerate("rwxrwxrwx"))
    stamp = time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(m.mtime))
    name = m.name + "/" if m.isdir() else m.name
    line = "%s%s %s/%s %9d %s %s" % (kind, perms, m.uname or m.uid, m.gname or m.gid, m.size, stamp, name)
    if m.issym() or m.islnk():
        line += " -> " + m.linkname
    return line


def target_of(name, base, root):
    if name.startswith("/"):
        return (root or "") + name
    return os.path.join(base, name)


def inside(path, fence):
    real = os.path.realpath(path)
    return real == fence or real.startswith(fence + os.sep)


def main():
    mode, verbose, archive, directory = parse(sys.argv[1:])
    if mode is None or archive is None:
        fail("need -t or -x with -f ARCHIVE")
    root = os.environ.get("QUILL_HOST_ROOT", "").rstrip("/")
    base = os.path.abspath(directory or ".")
    fence = os.path.realpath(root or os.getcwd())
    try:
        tar = tarfile.open(archive, "r:*")
    except (OSError, tarfile.TarError) as e:
        fail("%s: %s" % (archive, e))
    status = 0
    with tar:
        for m in tar:
            shown = m.name + "/" if m.isdir() else m.name
            if mode == "t":
                print(listing(m) if verbose else shown)
                continue
            if verbose:
                print(shown)
            target = target_of(m.name, base, root)
            if not inside(os.path.dirname(target) or ".", fence) or (not m.issym() and not inside(target, fence)):
                sys.stderr.write("tar: %s: outside the test's tree, not extracted\n" % m.name)
                status = 2
                continue
            parent = os.path.dirname(target)
            if parent:
                os.makedirs(parent, exist_ok=True)
            if m.isdir():
                os.makedirs(target, exist_ok=True)
            elif m.issym():
                if os.path.lexists(target):
                    os.unlink(target)
                os.symlink(m.linkname, target)
            elif m.islnk():
                source = target_of(m.linkname, base, root)
                if not inside(source, fence):
                    sys.stderr.write("tar: %s: link outside the test's tree, not extracted\n" % m.name)
                    status = 2
                    continue
                if os.path.lexists(target):
                    os.unlink(target)
                os.link(source, target)
            elif m.isfile():
                data = tar.extractfile(m).read()
                with open(target, "wb") as out:
                    out.write(data)
                os.chmod(target, m.mode & 0o777)
    sys.exit(status)


main()
