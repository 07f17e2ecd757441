#include "platform/network/ServiceAdvertiser.h"

#include "platform/core/ThreadContext.h"

#include <QMetaObject>
#include <QPointer>
#include <QCoreApplication>

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

namespace brevio {
namespace {

// Avahi's threaded poll runs the client on its own thread; every callback
// below runs there under the poll's lock, and failures hop to the main thread.
class AvahiServiceAdvertiser final : public ServiceAdvertiser {
 public:
  ~AvahiServiceAdvertiser() override { withdraw(); }

  void publish(const ServiceAdvertisement& advertisement, AdvertisementEvents events) override {
    withdraw();
    m_advertisement = advertisement;
    m_events = std::move(events);
    m_poll = avahi_threaded_poll_new();
    if (!m_poll) return report(QStringLiteral("the advertising thread could not be made"));
    int error = 0;
    // Without a daemon the client fails at once rather than waiting for one:
    // nothing is advertised then, and the caller must know.
    m_client = avahi_client_new(avahi_threaded_poll_get(m_poll), AvahiClientFlags(0), &AvahiServiceAdvertiser::clientChanged,
                                this, &error);
    if (!m_client) {
      const QString reason = QString::fromUtf8(avahi_strerror(error));
      avahi_threaded_poll_free(m_poll);
      m_poll = nullptr;
      return report(reason);
    }
    avahi_threaded_poll_start(m_poll);
  }

  void withdraw() override {
    if (!m_poll) return;
    avahi_threaded_poll_stop(m_poll);
    if (m_group) avahi_entry_group_free(m_group);
    m_group = nullptr;
    if (m_client) avahi_client_free(m_client);
    m_client = nullptr;
    avahi_threaded_poll_free(m_poll);
    m_poll = nullptr;
  }

 private:
  static void clientChanged(AvahiClient* client, AvahiClientState state, void* context) {
    auto* self = static_cast<AvahiServiceAdvertiser*>(context);
    if (state == AVAHI_CLIENT_S_RUNNING) self->addService(client);
    else if (state == AVAHI_CLIENT_FAILURE) self->report(QString::fromUtf8(avahi_strerror(avahi_client_errno(client))));
    else if (state == AVAHI_CLIENT_S_COLLISION || state == AVAHI_CLIENT_S_REGISTERING) {
      if (self->m_group) avahi_entry_group_reset(self->m_group);
      if (self->m_group) self->report(QStringLiteral("the host name changed; the advertisement is withdrawn"));
    }
  }

  static void groupChanged(AvahiEntryGroup* group, AvahiEntryGroupState state, void* context) {
    auto* self = static_cast<AvahiServiceAdvertiser*>(context);
    if (state == AVAHI_ENTRY_GROUP_ESTABLISHED) self->announcePublished();
    else if (state == AVAHI_ENTRY_GROUP_FAILURE || state == AVAHI_ENTRY_GROUP_COLLISION)
      self->report(QString::fromUtf8(avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(group)))));
  }

  void addService(AvahiClient* client) {
    if (!m_group) m_group = avahi_entry_group_new(client, &AvahiServiceAdvertiser::groupChanged, this);
    if (!m_group) return report(QString::fromUtf8(avahi_strerror(avahi_client_errno(client))));
    if (!avahi_entry_group_is_empty(m_group)) return;
    AvahiStringList* txt = nullptr;
    for (auto it = m_advertisement.txt.crbegin(); it != m_advertisement.txt.crend(); ++it)
      txt = avahi_string_list_add_pair(txt, it->first.toUtf8().constData(), it->second.toUtf8().constData());
    // No name of our own: the host's name, as the system chooses it.
    const int result = avahi_entry_group_add_service_strlst(
        m_group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0), avahi_client_get_host_name(client),
        m_advertisement.type.toUtf8().constData(), nullptr, nullptr, m_advertisement.port, txt);
    avahi_string_list_free(txt);
    if (result < 0 || avahi_entry_group_commit(m_group) < 0) report(QString::fromUtf8(avahi_strerror(result)));
  }

  void report(const QString& reason) {
    if (!m_events.failed) return;
    postTo(QCoreApplication::instance(), [failed = m_events.failed, reason] { failed(reason); });
  }

  void announcePublished() {
    if (!m_events.published) return;
    postTo(QCoreApplication::instance(), m_events.published);
  }

  ServiceAdvertisement m_advertisement;
  AdvertisementEvents m_events;
  AvahiThreadedPoll* m_poll = nullptr;
  AvahiClient* m_client = nullptr;
  AvahiEntryGroup* m_group = nullptr;
};

}  // namespace

std::unique_ptr<ServiceAdvertiser> makeAvahiServiceAdvertiser() { return std::make_unique<AvahiServiceAdvertiser>(); }

}  // namespace brevio
