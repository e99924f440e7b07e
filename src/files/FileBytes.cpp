#include "FileBytes.h"

#include "Load.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

FileBytes::~FileBytes() { Release(); }

void FileBytes::Release()
{
    if (m_data)
        ::munmap(m_data, m_mapped);
    m_data = nullptr;
    m_size = m_mapped = 0;
    m_fallback.clear();
}

bool FileBytes::Load(const std::string& path, std::string& error)
{
    Release();
    Fd fd = OpenForReading(path, error);
    if (!fd.open())
        return false;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
        fd.Close();
        return LoadFile(path, m_fallback, error);
    }
    // One byte more than the size, so that a file that grew since fstat is noticed. The
    // pages are faulted in at once: one by one they would cost more than the copy itself.
    const std::size_t capacity = static_cast<std::size_t>(st.st_size) + 1;
    void* memory = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (memory == MAP_FAILED) {
        fd.Close();
        return LoadFile(path, m_fallback, error);
    }
    m_mapped = capacity;
    m_data = static_cast<char*>(memory);
    while (m_size < capacity) {
        const ssize_t n = ::read(fd.get(), m_data + m_size, capacity - m_size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = std::strerror(errno);
            Release();
            return false;
        }
        if (n == 0)
            break;
        m_size += static_cast<std::size_t>(n);
    }
    fd.Close();
    if (m_size == capacity) {
        // Still growing: take it the slow way, whole.
        Release();
        return LoadFile(path, m_fallback, error);
    }
    return true;
}
