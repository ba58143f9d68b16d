#include "ziparchive/CZipCentralDir.h"

void CZipCentralDir::InitOnCreate(CZipArchive *archive, CZipStorage *storage) {
    m_pArchive = archive;
    m_pStorage = storage;
}
