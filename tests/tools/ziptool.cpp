// A small command-line front end to the zip library, for checking its archives with other
// tools by hand and from tests. Not installed.
//   ziptool add <archive> [-m 0|8|12] [-l level] [-e 0|1|2|3] [-p] <file or folder>...
//   ziptool extract <archive> <folder> [-p]
//   ziptool list <archive>
// -p reads a password from the first line of standard input.
#include "ziparchive/CZipArchive.h"
#include "ziparchive/CZipException.h"
#include "ziparchive/ZipPlatform.h"

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Parses a command line and drives one archive object through it: open, then add, extract or list,
// then close. Folders given to add are walked recursively, while plain files go in one by one with
// the chosen level. Errors the library throws are caught in one place in main, which closes the
// archive in its after-exception mode. The exit status is 2 for wrong usage and 1 for a library
// exception.
int Usage() {
    std::cerr << "usage: ziptool add <archive> [-m method] [-l level] [-e encryption] [-p] <path>...\n"
                 "       ziptool extract <archive> <folder> [-p]\n"
                 "       ziptool list <archive>\n";
    return 2;
}

// The line break is removed by getline. At end of input the result is an empty string.
std::string ReadPassword() {
    std::string password;
    std::getline(std::cin, password);
    return password;
}

// Adds path under nameInZip, parents before children. For a folder "in" holding "a.txt", the
// entries are "in/" and then "in/a.txt". FileExists tells folders from the rest by returning -1.
void AddTree(CZipArchive &archive, const std::string &path, const std::string &nameInZip) {
    const int kind = ZipPlatform::FileExists(path.c_str());
    if (kind == -1) {
        // The folder gets an entry of its own, marked by the trailing slash, so an empty folder is
        // kept too.
        archive.AddNewFile(path.c_str(), (nameInZip + "/").c_str());
        DIR *dir = opendir(path.c_str());
        if (!dir)
            return;
        // The names are collected and the directory closed before recursing, so a deep tree does
        // not hold one open directory handle for each level.
        std::vector<std::string> names;
        while (dirent *entry = readdir(dir))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.push_back(entry->d_name);
        closedir(dir);
        for (const std::string &name : names)
            AddTree(archive, path + "/" + name, nameInZip + "/" + name);
    } else if (!archive.AddNewFile(path.c_str(), nameInZip.c_str())) {
        std::cerr << "not added: " << path << "\n";
    }
}

// Gives the last component of a path: "/tmp/in/" and "in" both give "in". Trailing slashes go
// first, since otherwise the part after the last slash would be empty.
std::string BaseName(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3)
        return Usage();
    const std::string command = argv[1];
    const char *archivePath = argv[2];
    CZipArchive archive;
    try {
        if (command == "add") {
            // A level of -1 is handed to the library as it is, while an encryption of -1 means the
            // option was not given and no method is set.
            int method = 8, level = -1, encryption = -1;
            bool password = false;
            std::vector<std::string> paths;
            for (int i = 3; i < argc; ++i) {
                const std::string arg = argv[i];
                // Options and paths may be mixed in any order. An option that takes a value counts
                // as one only if another argument follows; a final "-m" is therefore taken as a
                // path.
                if (arg == "-m" && i + 1 < argc)
                    method = std::atoi(argv[++i]);
                else if (arg == "-l" && i + 1 < argc)
                    level = std::atoi(argv[++i]);
                else if (arg == "-e" && i + 1 < argc)
                    encryption = std::atoi(argv[++i]);
                else if (arg == "-p")
                    password = true;
                else
                    paths.push_back(arg);
            }
            // An existing file is opened and extended; otherwise a new archive is created.
            const bool exists = ZipPlatform::FileExists(archivePath) == 1;
            archive.Open(archivePath, exists ? ZipOpenMode::zipOpen : ZipOpenMode::zipCreate);
            // Method, password and encryption are set before the first entry is added, so that
            // they are in place for all the paths of this run.
            archive.SetCompressionMethod(static_cast<unsigned short>(method));
            if (password)
                archive.SetPassword(ReadPassword().c_str());
            if (encryption >= 0)
                archive.SetEncryptionMethod(encryption);
            for (const std::string &path : paths) {
                if (ZipPlatform::FileExists(path.c_str()) == -1) {
                    AddTree(archive, path, BaseName(path));
                } else {
                    CZipAddNewFileInfo info(path.c_str(), false);
                    info.m_iComprLevel = level;
                    if (!archive.AddNewFile(info))
                        std::cerr << "not added: " << path << "\n";
                }
            }
            archive.Close();
        } else if (command == "extract") {
            // The count includes the program name, so 4 means that both the archive and the folder
            // are there.
            if (argc < 4)
                return Usage();
            archive.Open(archivePath, ZipOpenMode::zipOpenReadOnly);
            // Here -p is recognised only directly after the folder. The password is set before the
            // first entry is extracted.
            if (argc > 4 && std::strcmp(argv[4], "-p") == 0)
                archive.SetPassword(ReadPassword().c_str());
            for (ZIP_INDEX_TYPE i = 0; i < archive.GetCount(); ++i)
                archive.ExtractFile(i, argv[3]);
            archive.Close();
        } else if (command == "list") {
            archive.Open(archivePath, ZipOpenMode::zipOpenReadOnly);
            for (ZIP_INDEX_TYPE i = 0; i < archive.GetCount(); ++i) {
                const CZipFileHeader *header = archive.GetFileInfo(i);
                // Columns are uncompressed size, compressed size, method and name. The casts make
                // the arguments match the format whatever the width of the header's fields.
                std::printf("%12llu %12llu %3u %s\n", (unsigned long long)header->m_uUncomprSize,
                            (unsigned long long)header->m_uComprSize, unsigned(header->m_uMethod),
                            header->GetFileName().c_str());
            }
            archive.Close();
        } else {
            // An unknown command ends here before any archive has been opened.
            return Usage();
        }
    } catch (const CZipException &e) {
        std::cerr << "ziptool: " << e.what() << " (system error " << e.m_iSystemError << ")\n";
        // The archive is declared outside the try block so that it can still be closed here.
        archive.Close(CZipArchive::afAfterException);
        return 1;
    }
    return 0;
}
