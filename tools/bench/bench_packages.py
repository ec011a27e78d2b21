"""The benchmarks' installation and their packages: the installation folder
whose files every run replaces (on the disk, or on a tmpfs mapped as drive
R:), and the packages that replace them, for the program and as an NSIS
installer, a Windows Installer package and a sealed package."""
import os
import shutil
import subprocess
import tempfile

from make_fixture_msi import build_package, product_wxs
from wine_harness import BUILD, FULL_MESSAGES, Installation, Package, config_xml, map_drive


class Packages:
    def __init__(self, tmpfs=False):
        self.root = tempfile.mkdtemp(prefix="bench-", dir=BUILD)
        self.installation = Installation()
        self.mount = None
        self.unmap_drive = None
        if not tmpfs:
            self.install_dir = self.installation.add()
            self.install_win = "C:\\Program Files (x86)\\Orvexa"
            self.file_system = self.file_system_of(self.install_dir)
            return
        # The installation folder on a tmpfs, drive R: to Wine: what the
        # same run costs without a disk under it.
        self.mount = tempfile.mkdtemp(prefix="bench-tmpfs-", dir=BUILD)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=3g", "tmpfs", self.mount], check=True)
        self.unmap_drive = map_drive("r:", self.mount)
        self.installation.add(location_value="R:\\Orvexa\\")
        self.install_dir = os.path.join(self.mount, "Orvexa")
        self.install_win = "R:\\Orvexa"
        os.makedirs(self.install_dir)
        with open(os.path.join(self.install_dir, "RAZoro.ini"), "w") as f:
            f.write("[Main]\r\nProductID=123456\r\n")
        self.file_system = self.file_system_of(self.install_dir)

    def close(self):
        self.installation.remove_all()
        shutil.rmtree(self.root, ignore_errors=True)
        if self.mount:
            self.unmap_drive()
            subprocess.run(["umount", "-l", self.mount], check=False)
            shutil.rmtree(self.mount, ignore_errors=True)

    @staticmethod
    def file_system_of(folder):
        """The file system under `folder`, as its mount names it (statfs's
        magic number calls ext4 "ext2/ext3")."""
        found = subprocess.run(["df", "--output=fstype", folder], stdout=subprocess.PIPE, text=True)
        lines = found.stdout.split()
        return lines[-1] if len(lines) > 1 else "unknown"

    def package(self, name, files=(), size=0, messages=None):
        """A package whose default entry installs `files` into the installation folder."""
        package = Package(os.path.join(self.root, name))
        entries = "".join(f"<File name='{f}'/>" for f in files)
        upgrade = f"<Upgrade><Product id='000000'><Group dir=''>{entries}</Group></Product></Upgrade>"
        package.write_config(config_xml(messages or FULL_MESSAGES, upgrade))
        block = os.urandom(min(size, 1 << 16)) if size else b""
        for f in files:
            with open(os.path.join(package.folder, f), "wb") as out:
                written = 0
                while written < size:
                    chunk = block[: size - written]
                    out.write(chunk)
                    written += len(chunk)
        return package

    def restore_old(self, files, size):
        """The installation as it was: older copies of every file the update replaces."""
        for name in os.listdir(self.install_dir):
            if name.endswith(".dat") or name == "RIZezuvu.log":
                os.remove(os.path.join(self.install_dir, name))
        old = b"o" * size
        for f in files:
            with open(os.path.join(self.install_dir, f), "wb") as out:
                out.write(old)
        subprocess.run(["sync"], check=False)

    def sealed_copy_of(self, package, name, files):
        """The same package, sealed by ovpack (its files linked, not copied)."""
        sealed = Package(os.path.join(self.root, name))
        shutil.copyfile(os.path.join(package.folder, "OVConfig.xml"), os.path.join(sealed.folder, "OVConfig.xml"))
        for f in files:
            os.link(os.path.join(package.folder, f), os.path.join(sealed.folder, f))
        subprocess.run([os.environ["OVPACK"], "seal", sealed.folder], check=True, stdout=subprocess.DEVNULL)
        return sealed

    def nsis_installer(self, name, package, files):
        """An NSIS installer (SetCompress off, 64-bit) writing the same files
        into the installation folder, built natively by makensis."""
        folder = os.path.join(self.root, name)
        os.makedirs(folder, exist_ok=True)
        lines = ["Target amd64-unicode", "SetCompress off", "SilentInstall silent", "RequestExecutionLevel admin",
                 f'OutFile "{folder}/installer.exe"', f'InstallDir "{self.install_win}"', "Section",
                 'SetOutPath "$INSTDIR"', "SetOverwrite on"]
        lines += [f'File "{package.folder}/{f}"' for f in files] + ["SectionEnd"]
        with open(os.path.join(folder, "installer.nsi"), "w") as f:
            f.write("\n".join(lines) + "\n")
        subprocess.run(["makensis", "-V1", os.path.join(folder, "installer.nsi")], check=True,
                       stdout=subprocess.DEVNULL)
        return os.path.join(folder, "installer.exe")

    # Not Orvexa's: the benchmark's own product, removed after every run.
    MSI_UPGRADE_CODE = "{5B0E61A4-2C1D-4F7E-9A43-0F3C8D2B7E15}"

    def msi_package(self, name, package, files):
        """A Windows Installer package (wixl, the cabinet uncompressed and
        embedded) that installs the same files into the installation folder;
        with no files, one empty file into a folder of its own."""
        folder = os.path.join(self.root, name)
        os.makedirs(folder, exist_ok=True)
        sources = [(f"C{i}", f, os.path.relpath(os.path.join(package.folder, f), folder))
                   for i, f in enumerate(files)]
        install_dir = "Orvexa"
        if not files:
            open(os.path.join(folder, "empty.dat"), "wb").close()
            sources = [("C0", "empty.dat", "empty.dat")]
            install_dir = "RIZezuvu benchmark empty"
        out = os.path.join(folder, "files.msi")
        build_package(folder, product_wxs(f"RIZezuvu benchmark {name}", "1.0.0", "RIZezuvu benchmark",
                                          self.MSI_UPGRADE_CODE, install_dir, sources), out)
        return out
