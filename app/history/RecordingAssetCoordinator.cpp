/*
 * Carries a voice recording from its start to a committed asset. beginSession makes a draft and a
 * writer, append feeds the writer, and finishSession detaches the session and leaves the commit to
 * the writer's completion. The state lives in a Shared block under one mutex, which is released
 * before calls into the writer, the store or the owner's callback. Completions hold that block
 * weakly, so one that starts after the coordinator is gone commits nothing. Application names wait
 * in a map by session until a commit or a manifest update takes them out.
 */
#include "app/history/RecordingAssetCoordinator.h"

namespace farvox::history {

RecordingAssetCoordinator::RecordingAssetCoordinator(Dependencies dependencies) {
    WriterFactory makeWriter = std::move(dependencies.makeWriter);
    if (!makeWriter) {
        makeWriter = [](const std::filesystem::path& file) {
            return VoiceRecordingWriter::create(file);
        };
    }
    // The arguments fill Shared's fields in their declared order, so the two must change together;
    // the session and the map start empty.
    shared_ = std::make_shared<Shared>(dependencies.store, std::move(dependencies.isEnabled),
                                       std::move(dependencies.onCommit), dependencies.logger,
                                       dependencies.clock, std::move(dependencies.calendar),
                                       std::move(makeWriter));
}

RecordingAssetCoordinator::~RecordingAssetCoordinator() = default;

bool RecordingAssetCoordinator::isRecording() const {
    // Turns false as soon as finishSession has taken the session, although its writer may still be
    // finishing and the commit still to come.
    std::lock_guard lock(shared_->mutex);
    return shared_->activeSession.has_value();
}

void RecordingAssetCoordinator::beginSession(const RecordingSessionStart& start) {
    Shared& shared = *shared_;
    if (!shared.isEnabled()) {
        return;
    }
    // Ends a session that is still active, at the current time, before the new one is prepared. It
    // stays ended even if the new start fails below; without an active session this does nothing.
    finishSession(shared.clock.now(), "superseded");

    RecordingAssetDraft draft;
    try {
        draft = shared.store.makeDraft(start.startedAt, shared.calendar(), start.sessionID,
                                       start.source);
    } catch (...) {
        shared.logger.log("RECORDING ASSET start_failed");
        return;
    }
    std::shared_ptr<VoiceRecordingWriter> writer;
    try {
        writer = shared.makeWriter(draft.temporaryMediaFile);
    } catch (...) {
    }
    // A factory that threw and one that returned null arrive here alike. The draft already exists
    // by now, so it is handed back to the store, and a failure of that is swallowed.
    if (!writer) {
        try {
            shared.store.discardDraft(draft);
        } catch (...) {
        }
        shared.logger.log("RECORDING ASSET start_failed");
        return;
    }
    {
        // The session and its application are published under one lock, so that a finish on
        // another thread cannot commit the session before its application is in the map.
        std::lock_guard lock(shared.mutex);
        shared.activeSession = ActiveSession{draft, std::move(writer)};
        if (start.frontmostApplication) {
            shared.pendingApplicationMetadata[start.sessionID] = *start.frontmostApplication;
        }
    }
    shared.logger.log("RECORDING ASSET started");
}

void RecordingAssetCoordinator::append(std::vector<std::int16_t> samples) {
    Shared& shared = *shared_;
    if (!shared.isEnabled()) {
        return;
    }
    std::shared_ptr<VoiceRecordingWriter> writer;
    {
        // The lock is held only to copy the pointer. The copy keeps the writer alive if
        // finishSession takes the session meanwhile; without a session the samples are dropped.
        std::lock_guard lock(shared.mutex);
        if (shared.activeSession) {
            writer = shared.activeSession->writer;
        }
    }
    if (writer) {
        writer->append(std::move(samples));
    }
}

void RecordingAssetCoordinator::finishSession(core::WallTime endedAt, const std::string& reason) {
    std::optional<ActiveSession> session;
    {
        // The swap empties the slot under the lock, so of two simultaneous calls only one gets the
        // session and its writer is finished once. The other finds nothing and returns.
        std::lock_guard lock(shared_->mutex);
        session.swap(shared_->activeSession);
    }
    if (!session) {
        return;
    }
    // The completion keeps the writer alive until it has run, and the coordinator only weakly.
    auto writer = session->writer;
    writer->finish([weak = std::weak_ptr<Shared>(shared_), writer, draft = session->draft, endedAt,
                    reason](bool finishedCleanly) {
        const auto shared = weak.lock();
        if (!shared) {
            return;
        }
        if (!finishedCleanly) {
            shared->logger.log("RECORDING ASSET finalize_failed reason=writer");
            return;
        }
        commitFinished(shared, draft, endedAt, reason);
    });
}

void RecordingAssetCoordinator::commitFinished(const std::shared_ptr<Shared>& shared,
                                               const RecordingAssetDraft& draft,
                                               core::WallTime endedAt, const std::string& reason) {
    std::optional<RecordingApplication> application;
    {
        // The entry is removed as it is read, so it is gone even if the commit below fails.
        std::lock_guard lock(shared->mutex);
        const auto entry = shared->pendingApplicationMetadata.find(draft.sessionID);
        if (entry != shared->pendingApplicationMetadata.end()) {
            application = std::move(entry->second);
            shared->pendingApplicationMetadata.erase(entry);
        }
    }
    RecordingAssetManifest manifest;
    try {
        manifest = shared->store.commit(
            draft.temporaryMediaFile, draft, endedAt,
            application ? std::optional<std::string>(application->name) : std::nullopt,
            application ? std::optional<std::string>(application->bundleIdentifier) : std::nullopt);
    } catch (...) {
        shared->logger.log("RECORDING ASSET finalize_failed reason=store");
        return;
    }
    shared->logger.log("RECORDING ASSET saved reason=" + reason +
                       " duration_ms=" + std::to_string(manifest.durationMilliseconds) +
                       " bytes=" + std::to_string(manifest.byteCount));
    if (shared->onCommit) {
        try {
            shared->onCommit(manifest);
        } catch (...) {
            // The owner's failure must not end the writer's queue; the asset is committed.
        }
    }
}

void RecordingAssetCoordinator::attachApplicationMetadata(const core::Uuid& sessionID,
                                                          const std::string& applicationName,
                                                          const std::string& bundleIdentifier) {
    Shared& shared = *shared_;
    const RecordingApplication application{applicationName, bundleIdentifier};
    {
        // Stored before the store is asked, since the session may not be committed yet. The other
        // way round, a commit falling between a fruitless update and this step would miss the
        // name.
        std::lock_guard lock(shared.mutex);
        shared.pendingApplicationMetadata[sessionID] = application;
    }
    try {
        if (shared.store.updateApplicationMetadata(sessionID, applicationName, bundleIdentifier)) {
            // The committed manifest names the application now; no later commit will need it.
            std::lock_guard lock(shared.mutex);
            // Compared before erasing, because another call may have replaced the entry during the
            // update: if "A" was written to the manifest and "B" is in the map by now, "B" must
            // stay.
            const auto entry = shared.pendingApplicationMetadata.find(sessionID);
            if (entry != shared.pendingApplicationMetadata.end() && entry->second == application) {
                shared.pendingApplicationMetadata.erase(entry);
            }
        }
    } catch (...) {
        shared.logger.log("RECORDING ASSET metadata_update_failed");
    }
}

}  // namespace farvox::history
