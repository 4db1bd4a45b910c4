/*
 * Tries the lock during construction and stores the outcome; destroying lock_ releases it.
 */
#include "platform/core/FileWriteLock.h"

#include <QFile>

namespace ombrell {

FileWriteLock::FileWriteLock(const std::string& path, int waitMs)
    : lock_(QFile::decodeName(QByteArray::fromStdString(path + ".write"))), locked_(lock_.tryLock(waitMs)) {}

}  // namespace ombrell
