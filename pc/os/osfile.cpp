#include "os/osfile.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

namespace {

bool append_component(char *path, const char *component)
{
    size_t used = strlen(path);
    size_t need = used + 1 + strlen(component) + 1;
    if (need > OS_MAX_PATH)
        return false;
    if (used > 0 && path[used - 1] != '/')
        path[used++] = '/';
    strcpy(path + used, component);
    return true;
}

// Replaces the last component of `path` with the name in its folder that equals it ignoring case.
bool match_component(char *path, const char *folder, const char *component)
{
    struct stat st;
    if (stat(path, &st) == 0)
        return true;
    DIR *dir = opendir(folder[0] ? folder : ".");
    if (!dir)
        return false;
    char best[256] = "";
    while (struct dirent *entry = readdir(dir)) {
        if (strcasecmp(entry->d_name, component) == 0 && (best[0] == 0 || strcmp(entry->d_name, best) < 0))
            snprintf(best, sizeof best, "%s", entry->d_name);
    }
    closedir(dir);
    if (best[0] == 0)
        return false;
    strcpy(path, folder);
    return append_component(path, best);
}

}  // namespace

bool os_find_file(const char *root, const char *name, os_file_info_t *info)
{
    char path[OS_MAX_PATH];
    if (snprintf(path, sizeof path, "%s", root && root[0] ? root : ".") >= OS_MAX_PATH)
        return false;
    const char *p = name;
    while (*p) {
        while (*p == '/' || *p == '\\')
            p++;
        size_t len = strcspn(p, "/\\");
        if (len == 0)
            break;
        char component[256];
        if (len >= sizeof component)
            return false;
        memcpy(component, p, len);
        component[len] = 0;
        p += len;
        if (strcmp(component, ".") == 0)
            continue;
        if (strcmp(component, "..") == 0)
            return false;
        char folder[OS_MAX_PATH];
        strcpy(folder, path);
        if (!append_component(path, component) || !match_component(path, folder, component))
            return false;
    }
    struct stat st;
    if (stat(path, &st) != 0)
        return false;
    strcpy(info->path, path);
    info->is_folder = S_ISDIR(st.st_mode);
    info->size = info->is_folder ? 0 : static_cast<int64_t>(st.st_size);
    return true;
}

bool os_write_file(const char *path, const void *data, size_t size)
{
    std::string temp = std::string(path) + ".new";
    FILE *f = std::fopen(temp.c_str(), "wb");
    if (!f)
        return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size; // an empty file may come with no buffer
    ok = std::fclose(f) == 0 && ok;
    if (ok && std::rename(temp.c_str(), path) == 0)
        return true;
    std::remove(temp.c_str());
    return false;
}
