// The network-adapter database over the network INF file ("qxnet.inf").
#pragma once

#include "common/template/CInfo.h"

class CAdapter {
public:
    explicit CAdapter(const char* infPath);  // copies the path, then createKeyList
    ~CAdapter();
    CAdapter(const CAdapter&) = delete;
    CAdapter& operator=(const CAdapter&) = delete;

    void createKeyList();
    int getDriverPath(const char* adapterId, char* path) const;  // relative to the root directory
    int getDriverName(const char* adapterId, char* name) const;
    int IsPcmcia(const char* adapterId, int flag) const;
    int GetAdapterDesc(int index, char* desc) const;
    int getFirstDesc(char* desc);
    int getNextDesc(char* desc);
    int GetNumAdapter() const;

private:
    char m_infPath[kPathSize];
    struct Impl;
    Impl* m_impl;
    int m_next = 0;
};
