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
    if (m_base)
        ::munmap(m_base, m_mapped);
    m_base = nullptr;
    m_data = nullptr;
    m_size = m_mapped = 0;
    m_fallback.clear();
}

bool FileBytes::Load(const std::string& path, std::string& error)
{
    Release();
    const int fd = OpenForReading(path, error);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
        ::close(fd);
        return LoadFile(path, m_fallback, error);
    }
    // One byte more than the size, so that a file that grew since fstat is noticed. The
    // pages are faulted in at once: one by one they would cost more than the copy itself.
    const std::size_t capacity = static_cast<std::size_t>(st.st_size) + 1;
    const std::size_t mapped = capacity;
    void* memory = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (memory == MAP_FAILED) {
        ::close(fd);
        return LoadFile(path, m_fallback, error);
    }
    m_base = memory;
    m_mapped = mapped;
    m_data = static_cast<char*>(memory);
    while (m_size < capacity) {
        const ssize_t n = ::read(fd, m_data + m_size, capacity - m_size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = std::strerror(errno);
            ::close(fd);
            Release();
            return false;
        }
        if (n == 0)
            break;
        m_size += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (m_size == capacity) {
        // Still growing: take it the slow way, whole.
        Release();
        return LoadFile(path, m_fallback, error);
    }
    return true;
}
