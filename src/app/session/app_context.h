#pragma once

#include "db/box.h"
#include "deployment/deployment.h"
#include "history/commissioning_log.h"
#include "history/site_share.h"
#include "i18n/translation.h"
#include "net/device_api.h"
#include "net/device_link.h"
#include "session/field_session.h"

#include <QObject>
#include <memory>

class SecretStore;

// The services that screens use, built once by the composition root (or a test) and
// reached by the controllers that QML creates, which cannot take constructor arguments.
class AppContext
{
public:
    AppContext(std::unique_ptr<BoxStore> store, std::unique_ptr<DeviceLink> link, Deployment deployment);
    ~AppContext();

    static AppContext &instance(); // the one installed; aborts when none is
    static void install(AppContext *context);

    BoxStore &store() { return *m_store; }
    const DeviceApi &api() const { return *m_api; }
    const DeviceLink &link() const { return *m_link; }
    Translator &translator() { return m_translator; }
    const Deployment &deployment() const { return m_deployment; }
    // The commissioning record of this store: opened and read on the store's worker, from
    // its first use on (the shell asks for it once the first frame is out).
    commissioning::Log &commissioning();
    // The site folder shared with the team, when one is (made on first use, on the window's
    // thread; it starts sharing the folder of the settings, if any).
    site::Share &siteShare();
    // Destroyed first with the context: work that outlives its screen but uses these services
    // (a diagnostic run still polling) waits on it, and so ends when the context goes.
    const QObject *lifetime() const { return &m_lifetime; }
    // What the next editor is filled from and the last write made from a profile.
    FieldSession &fieldSession() { return m_fieldSession; }
    // Where the passwords of this context's profiles go: none for the system's secret store
    // (session/profile_services.h); the demo's context has one in memory.
    SecretStore *secretStore() const { return m_secretStore; }
    void setSecretStore(SecretStore *store) { m_secretStore = store; }

    // A screen text in the current language, for messages decided in C++.
    static QString translated(const char *key) { return instance().translator().translate(QString::fromLatin1(key)); }

private:
    // Made after the store and ended after it: the store's worker, ended with the store,
    // may still be reading the record.
    std::unique_ptr<commissioning::Log> m_commissioning;
    std::unique_ptr<site::Share> m_siteShare; // reads off the window's thread; ended before the store
    std::unique_ptr<BoxStore> m_store;
    std::unique_ptr<DeviceLink> m_link;
    std::unique_ptr<DeviceApi> m_api;
    Deployment m_deployment;
    Translator m_translator;
    FieldSession m_fieldSession;
    SecretStore *m_secretStore = nullptr; // not owned
    QObject m_lifetime; // last, so gone before the services
};
