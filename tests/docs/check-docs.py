#!/usr/bin/python3
"""Checks that the README and docs/ show only commands and links that work.

    check-docs.py SOURCE_DIR BUILD_DIR

Every command line in a shell block (```sh) must name scripts, paths and
options that exist: a script of the repository and each option it is given,
a file of the repository, a program the build makes (under build/ or
installed on the PATH) and the options it takes, a test that CTest knows, a
variable of our own that the code reads. Every relative link must lead to a
file of the repository and, with an anchor, to a heading in it.
"""

import glob
import os
import re
import shlex
import subprocess
import sys

# Folders of the repository that a command may name a file in.
RepoFolders = ("scripts/", "tests/", "docs/", "packaging/", "simreader/", "cmake/", "bench/",
               "app/", "reader/", "check/")
# Our programs as installed on the PATH, and where the check's options live.
Programs = ("idcard-reader", "idcard-reader-check", "idcard-reader-desktop")
OptionSources = {"idcard-reader-check": "check/*.cpp"}
# The package layout under /opt/idcard-reader.
InstalledFolders = ("bin", "lib", "demo/bin")
# Tools that run the command that follows their own options.
Wrappers = {"xvfb-run": {"-s", "-n", "-e", "-f", "-p"}, "env": set(), "sudo": set()}


class Checker:
    def __init__(self, source, build):
        self.source, self.build = source, build
        self.problems = []
        listing = subprocess.run(["ctest", "--test-dir", build, "-N"], capture_output=True,
                                 text=True, check=True).stdout
        self.tests = set(re.findall(r"Test +#\d+: (\S+)", listing))
        scripts = "\n".join(open(path).read() for path in glob.glob(os.path.join(source, "scripts/*")))
        # The build folders the scripts make; a cross build adds -ARCH, for
        # each architecture a toolchain file in cmake/ builds for.
        folders = set(re.findall(r"build/([a-z0-9-]+)", scripts))
        toolchains = "\n".join(open(path).read() for path in glob.glob(os.path.join(source, "cmake/*.cmake")))
        self.cross_archs = set(re.findall(r"set\(IDCARD_DEB_ARCHITECTURE (\w+)\)", toolchains))
        self.build_folders = folders | {f"{folder}-{arch}" for folder in folders for arch in self.cross_archs}
        code = []
        for pattern in ("app/*", "reader/*", "check/*", "simreader/*", "packaging/*", "scripts/*"):
            for path in glob.glob(os.path.join(source, pattern)):
                if os.path.isfile(path):
                    code.append(open(path, errors="replace").read())
        self.code = "\n".join(code)

    def problem(self, where, text):
        self.problems.append(f"{where}: {text}")

    def repo_path(self, token):
        return token.removeprefix("./").startswith(RepoFolders)

    def exists_in_repo(self, token):
        return bool(glob.glob(os.path.join(self.source, token.removeprefix("./"))))

    def check_path(self, where, token):
        token = token.removeprefix("./")
        if self.repo_path(token):
            if not self.exists_in_repo(token):
                self.problem(where, f"{token} is no file of the repository")
        elif token.startswith("build/"):
            parts = token.split("/")
            if len(parts) < 2 or parts[1] not in self.build_folders:
                self.problem(where, f"{token}: no script makes the folder build/{parts[1]}")
            elif parts[1].startswith("package"):
                # A cross build's folder holds that architecture's packages; the
                # machine's own folder those of amd64 or arm64.
                name = parts[-1]
                arch = parts[1].removeprefix("package").removeprefix("-") or "(amd64|arm64)"
                if len(parts) > 2 and name and not re.fullmatch(
                        rf"idcard-reader(-simreader)?_\*_{arch}\.deb", name):
                    self.problem(where, f"{token} names no package that scripts/package makes")
            elif len(parts) > 2 and parts[2] and not glob.glob(os.path.join(self.build, *parts[2:])):
                self.problem(where, f"{token}: the build makes no {'/'.join(parts[2:])}")
        elif token.startswith("/opt/idcard-reader"):
            rest = token.removeprefix("/opt/idcard-reader").strip("/")
            if rest and not any(rest == folder or rest.startswith(folder + "/")
                                for folder in InstalledFolders):
                self.problem(where, f"{token} is outside the package's layout")

    def options_of(self, program):
        if program in OptionSources:
            return "\n".join(open(path).read() for path in
                             glob.glob(os.path.join(self.source, OptionSources[program])))
        return open(os.path.join(self.source, program)).read()

    def check_command(self, where, words):
        # Variables set for the command: ours must be read somewhere, and a
        # value that is a path must exist.
        while words and re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*=.*", words[0]):
            name, value = words[0].split("=", 1)
            if name.startswith("IDCARD_") and name not in self.code:
                self.problem(where, f"{name} is read nowhere")
            if "/" in value:
                self.check_path(where, value)
            words = words[1:]
        if not words:
            return
        program, arguments = words[0], words[1:]
        if program in Wrappers:
            rest = list(arguments)
            while rest and rest[0].startswith("-"):
                option = rest.pop(0)
                if option in Wrappers[program] and rest:
                    rest.pop(0)
            return self.check_command(where, rest)
        if program == "su" and arguments[:1] == ["-c"] and len(arguments) > 1:
            return self.check_command(where, shlex.split(arguments[1]))

        ours = self.repo_path(program) or program.startswith("build/") or program in Programs
        self.check_path(where, program)
        name = os.path.basename(program)
        for argument in arguments:
            if argument.startswith("-") and ours and name != "idcard-reader":
                option = argument.split("=", 1)[0]
                source = "idcard-reader-check" if name == "idcard-reader-check" else program
                taken = re.search(r"(?<![\w-])" + re.escape(option) + r"(?![\w-])",
                                  self.options_of(source))
                if (self.repo_path(program) and not self.exists_in_repo(program)) or not taken:
                    self.problem(where, f"{program} takes no option {option}")
            elif program.removeprefix("./") == "scripts/test" and not argument.startswith("-"):
                if argument not in self.tests:
                    self.problem(where, f"scripts/test: CTest knows no test {argument}")
            else:
                self.check_path(where, argument)

    def check_shell_blocks(self, path, text):
        for match in re.finditer(r"^```sh\n(.*?)^```", text, re.M | re.S):
            first = text.count("\n", 0, match.start()) + 2
            for offset, line in enumerate(match.group(1).splitlines()):
                where = f"{os.path.relpath(path, self.source)}:{first + offset}"
                try:
                    words = shlex.split(line, comments=True)
                except ValueError as error:
                    self.problem(where, f"does not parse as a shell command: {error}")
                    continue
                # Pipes, lists and redirections: each command on its own.
                command = []
                for word in words + [";"]:
                    if word in ("|", "||", "&&", ";") or word.startswith((">", "<")):
                        if command:
                            self.check_command(where, command)
                        command = []
                    else:
                        command.append(word)

    def check_links(self, path, text):
        for match in re.finditer(r"\]\(([^)\s]+)\)", text):
            target = match.group(1)
            if re.match(r"[a-z]+:", target):
                continue
            where = f"{os.path.relpath(path, self.source)}:{text.count(chr(10), 0, match.start()) + 1}"
            file, _, anchor = target.partition("#")
            linked = os.path.normpath(os.path.join(os.path.dirname(path), file)) if file else path
            if not os.path.exists(linked):
                self.problem(where, f"the link {target} leads to no file")
            elif anchor and linked.endswith(".md") and anchor not in anchors(open(linked).read()):
                self.problem(where, f"the link {target} leads to no heading")


def anchors(text):
    """The anchors a Markdown renderer gives the headings, as GitHub makes them."""
    text = re.sub(r"^```.*?^```", "", text, flags=re.M | re.S)
    result = set()
    for heading in re.findall(r"^#+ (.*)$", text, re.M):
        slug = re.sub(r"[^\w\- ]", "", heading.lower().replace("`", "")).replace(" ", "-")
        result.add(slug)
    return result


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    source, build = (os.path.abspath(argument) for argument in sys.argv[1:])
    checker = Checker(source, build)
    documents = [os.path.join(source, "README.md")] + sorted(glob.glob(os.path.join(source, "docs/*.md")))
    for path in documents:
        text = open(path).read()
        checker.check_shell_blocks(path, text)
        checker.check_links(path, text)
    if checker.problems:
        sys.exit("FAIL:\n" + "\n".join(checker.problems))
    print(f"the commands and links of {len(documents)} documents: ok")


if __name__ == "__main__":
    main()
