#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The whole content of a file, read at the speed of a copy: a regular file goes into
// memory that is mapped and faulted in at once, in as few reads as the kernel allows.
// Other files (pipes, terminals) are read as they come.
class FileBytes {
public:
    FileBytes() = default;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    ~FileBytes();

    // On failure returns false and sets error to the system's reason.
    bool Load(const std::string& path, std::string& error);
    std::string_view View() const { return m_data ? std::string_view(m_data, m_size) : std::string_view(m_fallback); }

private:
    void Release();

    char* m_data = nullptr;  // the mapping, m_mapped bytes
    std::size_t m_size = 0;
    std::size_t m_mapped = 0;
    std::string m_fallback;
};
